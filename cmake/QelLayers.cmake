# The library graph: every library of the system, the folder its sources lie
# in, and the libraries it may call. This table is the one place where the
# layering is written down:
#   - qel_library() links each library to exactly the libraries named here;
#   - each library sees only the headers of itself and of what it links (its
#     include tree holds links to its own headers, and the trees of its
#     dependencies reach it through the link);
#   - the layering test (tests/layers) checks every #include of every library
#     source against this table, so an upward include fails CI.
# A library may name only libraries above it in this list (lower layers).
# Calls that must go up use a narrow header of their own (ARCHITECTURE.md).
#
# qel_layer(<library> <folder> [DEPS <libraries>...] [SYSTEM <link items>...])

set_property(GLOBAL PROPERTY QEL_LAYERS "")

function(qel_layer lib folder)
  cmake_parse_arguments(A "" "" "DEPS;SYSTEM" ${ARGN})
  get_property(known GLOBAL PROPERTY QEL_LAYERS)
  foreach(d IN LISTS A_DEPS)
    if(NOT d IN_LIST known)
      message(FATAL_ERROR "layer ${lib}: dependency ${d} is not a lower layer")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QEL_LAYERS ${lib})
  set_property(GLOBAL PROPERTY QEL_LAYER_${lib}_FOLDER ${folder})
  set_property(GLOBAL PROPERTY QEL_LAYER_${lib}_DEPS "${A_DEPS}")
  set_property(GLOBAL PROPERTY QEL_LAYER_${lib}_SYSTEM "${A_SYSTEM}")
endfunction()

# Subsystem 1: foundation.
qel_layer(qel_os      os      SYSTEM ${CMAKE_DL_LIBS} Threads::Threads)
qel_layer(qel_utils   utils   DEPS qel_os)
qel_layer(qel_sec     sec     DEPS qel_os SYSTEM sodium)
qel_layer(qel_profile profile DEPS qel_os)
qel_layer(qel_config  config  DEPS qel_profile qel_os)
qel_layer(qel_msgs    msgs    DEPS qel_config qel_profile qel_os)
qel_layer(qel_date    date    DEPS qel_os)

# Subsystem 2: code-page conversion.
qel_layer(qel_iconv   iconv   DEPS qel_config qel_profile qel_os)

# Subsystem 3: XDR stream and compression.
qel_layer(qel_xdr     xdr     DEPS qel_iconv qel_os)
qel_layer(qel_comp    comp    SYSTEM ZLIB::ZLIB)

# inc/: the headers shared across subsystems: the client/server records and
# result codes, the local server's contract and the local server's narrow
# road back into the API (headers only).
qel_layer(qel_inc     inc     DEPS qel_comp qel_date qel_iconv)

# cs/rec: the client/server records with their codecs, the document record
# calls, the cancel test and the system-log hook (the lowest cs/ layer, used
# by all above it).
qel_layer(qel_csrec   cs/rec  DEPS qel_inc qel_xdr qel_comp qel_iconv qel_date qel_msgs qel_os)
# cs/priv: private directories, temporary names, connection settings
# (subsystem 1 by purpose, but it fills the connection records).
qel_layer(qel_priv    cs/priv DEPS qel_csrec qel_config qel_profile qel_msgs qel_os)
# cs/xport: the transport's client half and the TCP/IP communication module.
qel_layer(qel_xport   cs/xport DEPS qel_priv qel_csrec qel_xdr qel_comp qel_iconv qel_config
                              qel_sec qel_utils qel_os)
# cs/base: what the API and the local server share below both: application
# parameter text, user exits, load locks, and the table of the API calls
# that the local server makes.
qel_layer(qel_csbase  cs/base DEPS qel_priv qel_csrec qel_config qel_profile qel_msgs qel_date
                              qel_iconv qel_os)

# Subsystem 9: the local database (sadb/), then the storage manager over it
# (cs/sm).
qel_layer(qel_sadb    sadb    DEPS qel_csbase qel_priv qel_csrec qel_xdr qel_comp qel_iconv
                              qel_config qel_profile qel_msgs qel_date qel_utils qel_os
                              SYSTEM lmdb)
qel_layer(qel_cssm    cs/sm   DEPS qel_sadb qel_csbase qel_priv qel_csrec qel_xdr qel_comp
                              qel_iconv qel_config qel_profile qel_msgs qel_date qel_utils qel_os)

# Subsystem 4: the client/server API in cs/api (network road through the
# transport, local road through the local server).
qel_layer(qel_csapi   cs/api  DEPS qel_cssm qel_sadb qel_xport qel_csbase qel_priv qel_csrec
                              qel_xdr qel_comp qel_iconv qel_config qel_profile qel_msgs
                              qel_date qel_sec qel_utils qel_os)
# cs/srv: the transport's server half: hands each request to the API
# operation it names.
qel_layer(qel_xportsrv cs/srv DEPS qel_csapi qel_xport qel_priv qel_csrec qel_xdr qel_comp
                              qel_iconv qel_config qel_msgs qel_os)

# Subsystem 5: client services, one library per layer in com/<sub>/.
# The client-services layer: the one public header of client services
# (com/lg/qelcsv.h, the records and calls of every layer of com/) and the
# internal one (qelcsvi.h), process set-up, result codes, server sessions,
# passwords, user information and server properties.
qel_layer(qel_csvlg   com/lg  DEPS qel_csapi qel_csbase qel_priv qel_csrec qel_inc qel_xdr
                              qel_comp qel_iconv qel_config qel_profile qel_msgs qel_date
                              qel_sec qel_utils qel_os)
# The line-data viewer (Clv*): records and carriage control, pages, line
# text, find and line mapping. Used by client services and the web engine.
qel_layer(qel_clv     com/clv DEPS qel_csvlg qel_csbase qel_iconv qel_date qel_os)
# Folders, criteria, search, hits, document ids, documents, resources,
# notes, index update, storing, the folder list and groups of the user,
# permissions, the viewer index table, logical views, printers.
qel_layer(qel_csv     com/csv DEPS qel_clv qel_csvlg qel_csapi qel_csbase qel_csrec qel_inc
                              qel_xdr qel_comp qel_iconv qel_config qel_profile qel_msgs
                              qel_date qel_sec qel_utils qel_os)
# Saved-state images of sessions, folders, documents and printers.
qel_layer(qel_csvsr   com/sr  DEPS qel_csv qel_csvlg qel_csapi qel_csrec qel_xdr qel_iconv
                              qel_sec qel_os)
# Administration: groups, users, application groups, applications and the
# application parameter getters.
qel_layer(qel_csvadm  com/adm DEPS qel_csv qel_csvlg qel_csapi qel_csbase qel_csrec qel_date
                              qel_iconv qel_os)
# Bulk retrieval (linked into the shared library only).
qel_layer(qel_csvbr   com/br  DEPS qel_csv qel_csvlg qel_csapi qel_csrec qel_os)

# Subsystem 6: the web request engine, in two layers; then the entry points.
# The engine's base: HTTP response, request parser and URL helpers, Base64,
# web log and outside commands, code-page conversion of buffers and files,
# the viewer data stream's headers (big-endian through the XDR helpers) and
# its data callbacks.
qel_layer(qel_wwwbase www/base DEPS qel_csvlg qel_xdr qel_iconv qel_config qel_profile qel_msgs
                              qel_date qel_sec qel_utils qel_os)
# The engine: configuration, request set-up, messages and pages, the
# dispatcher, state and cache files, and every action with its conversions.
qel_layer(qel_www     www/eng DEPS qel_wwwbase qel_csvsr qel_csv qel_clv qel_csvlg qel_csapi
                              qel_csbase qel_csrec qel_inc qel_xdr qel_comp qel_iconv
                              qel_config qel_profile qel_msgs qel_date qel_sec qel_utils qel_os)
# Subsystem 7: main of the CGI program qel3wcgi (www/cgi).
qel_layer(qel_cgi     www/cgi DEPS qel_www qel_wwwbase qel_csvlg qel_iconv qel_msgs qel_os)
# Subsystem 8: the JNI exports of libqelwwwsl (qel3wsvt request mode,
# qel3wapi session API), over the engine and bulk retrieval (www/jni).
qel_layer(qel_jni     www/jni DEPS qel_www qel_csvbr qel_wwwbase qel_csv qel_csvlg qel_csapi
                              qel_iconv qel_msgs qel_os)

# qel_library(<library> SOURCES ... [HEADERS ...])
#   Builds a library of the table above as a static library. HEADERS are its
#   public and private headers (default: every .h of its folder, for a
#   folder that holds one library; an empty HEADERS means none); they are
#   linked into its include tree as "<folder>/<name>.h". An unknown library
#   is a configure error.
function(qel_library lib)
  cmake_parse_arguments(A "" "" "SOURCES;HEADERS" ${ARGN})
  get_property(known GLOBAL PROPERTY QEL_LAYERS)
  if(NOT lib IN_LIST known)
    message(FATAL_ERROR "qel_library: ${lib} is not in cmake/QelLayers.cmake")
  endif()
  get_property(folder GLOBAL PROPERTY QEL_LAYER_${lib}_FOLDER)
  get_property(deps GLOBAL PROPERTY QEL_LAYER_${lib}_DEPS)
  get_property(sys GLOBAL PROPERTY QEL_LAYER_${lib}_SYSTEM)
  if(NOT A_HEADERS AND NOT "HEADERS" IN_LIST A_KEYWORDS_MISSING_VALUES)
    file(GLOB A_HEADERS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  endif()
  set(tree ${CMAKE_BINARY_DIR}/include/${lib})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/${folder})
  set(abs_headers "")
  foreach(h IN LISTS A_HEADERS)
    get_filename_component(habs ${h} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR}/${folder})
    get_filename_component(hname ${habs} NAME)
    file(CREATE_LINK ${habs} ${tree}/${folder}/${hname} SYMBOLIC)
    list(APPEND abs_headers ${habs})
  endforeach()
  set(abs_sources "")
  foreach(s IN LISTS A_SOURCES)
    get_filename_component(sabs ${s} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR}/${folder})
    list(APPEND abs_sources ${sabs})
  endforeach()
  if(abs_sources)
    add_library(${lib} STATIC ${abs_sources})
    set(scope PUBLIC)
  else()
    add_library(${lib} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${lib} ${scope} ${tree} ${CMAKE_BINARY_DIR}/generated)
  if(abs_sources)
    # Generated sources of the folder include its headers by bare name.
    target_include_directories(${lib} PRIVATE ${CMAKE_SOURCE_DIR}/${folder})
    # Every function with external linkage is declared in a header first, so
    # a definition whose parameters differ from its declaration is an error,
    # not a silent second function.
    target_compile_options(${lib} PRIVATE -Wmissing-declarations)
  endif()
  if(deps OR sys)
    target_link_libraries(${lib} ${scope} ${deps} ${sys})
  endif()
  set_property(GLOBAL PROPERTY QEL_LAYER_${lib}_BUILT 1)
  set_property(GLOBAL PROPERTY QEL_LAYER_${lib}_SOURCE_FILES "${abs_sources}")
  set_property(GLOBAL PROPERTY QEL_LAYER_${lib}_HEADER_FILES "${abs_headers}")
endfunction()

# Run once after every folder is added: a built library whose dependency is
# not built is a configure error; the table and the file lists are written
# for the layering test.
function(qel_layers_finish out)
  get_property(known GLOBAL PROPERTY QEL_LAYERS)
  set(text "")
  foreach(lib IN LISTS known)
    get_property(built GLOBAL PROPERTY QEL_LAYER_${lib}_BUILT)
    if(NOT built)
      continue()
    endif()
    get_property(deps GLOBAL PROPERTY QEL_LAYER_${lib}_DEPS)
    foreach(d IN LISTS deps)
      get_property(dbuilt GLOBAL PROPERTY QEL_LAYER_${d}_BUILT)
      if(NOT dbuilt)
        message(FATAL_ERROR "library ${lib} depends on ${d}, which has no sources")
      endif()
    endforeach()
    get_property(srcs GLOBAL PROPERTY QEL_LAYER_${lib}_SOURCE_FILES)
    get_property(hdrs GLOBAL PROPERTY QEL_LAYER_${lib}_HEADER_FILES)
    string(REPLACE ";" " " deps_t "${deps}")
    string(APPEND text "lib ${lib} ${deps_t}\n")
    foreach(f IN LISTS srcs hdrs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
      string(APPEND text "file ${lib} ${rel}\n")
    endforeach()
  endforeach()
  file(WRITE ${out} "${text}")
endfunction()
