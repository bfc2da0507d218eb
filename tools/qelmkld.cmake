# The line-data fixture generator (host text through ICU's converters).
find_package(ICU REQUIRED COMPONENTS uc data)
add_executable(qelmkld ${CMAKE_CURRENT_SOURCE_DIR}/qelmkld.cpp)
target_link_libraries(qelmkld PRIVATE ICU::uc ICU::data)
