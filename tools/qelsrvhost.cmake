# qelsrvhost: the test host of the transport's server half. It serves one
# local archive on 127.0.0.1 (or a given address) for the network-road
# tests, the benchmarks and the demo; no deliverable hosts a server. Like a
# test program it runs against the build's staged installation (conversion
# tables, catalogs, stand-ins), whatever base the build was configured with.
add_executable(qelsrvhost ${CMAKE_CURRENT_SOURCE_DIR}/qelsrvhost.cpp
               ${CMAKE_SOURCE_DIR}/tests/testbase.cpp)
target_include_directories(qelsrvhost BEFORE PRIVATE ${CMAKE_BINARY_DIR}/generated/test)
target_link_libraries(qelsrvhost PRIVATE qel_xportsrv)
