# The configuration module behind -V, written into the build's library directory with this build's real
# values: version, platform, compiler, flags, libraries and paths.
include(CheckTypeSize)
check_type_size(int TARN_CFG_INTSIZE LANGUAGE CXX)
check_type_size(long TARN_CFG_LONGSIZE LANGUAGE CXX)
check_type_size(double TARN_CFG_DOUBLESIZE LANGUAGE CXX)
cmake_host_system_information(RESULT tarn_cfg_host QUERY HOSTNAME)
string(TIMESTAMP tarn_cfg_time "%Y-%m-%d %H:%M:%S UTC" UTC)

string(TOLOWER "${CMAKE_SYSTEM_NAME}" tarn_cfg_osname)
string(TOUPPER "${CMAKE_BUILD_TYPE}" tarn_cfg_type)
get_property(tarn_cfg_options DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
list(JOIN tarn_cfg_options " " tarn_cfg_options)
get_target_property(tarn_cfg_libs tarn LINK_LIBRARIES)
list(TRANSFORM tarn_cfg_libs PREPEND "-l")
list(JOIN tarn_cfg_libs " " tarn_cfg_libs)
if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  set(tarn_cfg_byteorder 87654321)
else()
  set(tarn_cfg_byteorder 12345678)
endif()

# The signal names and numbers as the interpreter's own table (core/sig.cpp) lists them, aliases last.
file(READ ${CMAKE_SOURCE_DIR}/core/sig.cpp tarn_cfg_sigsrc)
string(REGEX MATCH "TL_sig_name\\[\\] = {[^}]*}" tarn_cfg_signames "${tarn_cfg_sigsrc}")
string(REGEX MATCH "TL_sig_num\\[\\] = {[^}]*}" tarn_cfg_signums "${tarn_cfg_sigsrc}")
string(REGEX MATCHALL "\"[A-Z0-9]+\"" tarn_cfg_signames "${tarn_cfg_signames}")
string(REPLACE "\"" "" tarn_cfg_signames "${tarn_cfg_signames}")
list(JOIN tarn_cfg_signames " " tarn_cfg_signames)
string(REGEX REPLACE "^TL_sig_num\\[\\] = {|}$" "" tarn_cfg_signums "${tarn_cfg_signums}")
string(REGEX MATCHALL "[0-9]+" tarn_cfg_signums "${tarn_cfg_signums}")
list(LENGTH tarn_cfg_signums tarn_cfg_sigcount)
math(EXPR tarn_cfg_sigcount "${tarn_cfg_sigcount} - 1")
list(SUBLIST tarn_cfg_signums 0 ${tarn_cfg_sigcount} tarn_cfg_signums)
list(JOIN tarn_cfg_signums " " tarn_cfg_signums)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/sig.cpp)

set(tarn_cfg_pairs
  archname "${CMAKE_SYSTEM_PROCESSOR}-${tarn_cfg_osname}"
  osname "${tarn_cfg_osname}"
  osvers "${CMAKE_SYSTEM_VERSION}"
  myhostname "${tarn_cfg_host}"
  cf_time "${tarn_cfg_time}"
  version "5.12.3"
  revision 5
  version_minor 12
  subversion 3
  api_versionstring "5.12.3"
  cc "${CMAKE_CXX_COMPILER}"
  ccversion "${CMAKE_CXX_COMPILER_VERSION}"
  cccompiler "${CMAKE_CXX_COMPILER_ID}"
  ccflags "${CMAKE_CXX_FLAGS} ${tarn_cfg_options} -std=c++${CMAKE_CXX_STANDARD}"
  optimize "${CMAKE_CXX_FLAGS_${tarn_cfg_type}}"
  build_type "${CMAKE_BUILD_TYPE}"
  ld "${CMAKE_CXX_COMPILER}"
  ldflags "${CMAKE_EXE_LINKER_FLAGS}"
  libs "${tarn_cfg_libs}"
  so so
  dlext so
  cccdlflags "${CMAKE_SHARED_LIBRARY_CXX_FLAGS}"
  lddlflags "${CMAKE_SHARED_MODULE_CREATE_CXX_FLAGS}"
  exe_ext ""
  path_sep ":"
  sh /bin/sh
  byteorder ${tarn_cfg_byteorder}
  intsize ${TARN_CFG_INTSIZE}
  longsize ${TARN_CFG_LONGSIZE}
  doublesize ${TARN_CFG_DOUBLESIZE}
  ptrsize ${CMAKE_SIZEOF_VOID_P}
  ivsize 8
  uvsize 8
  nvsize 8
  use64bitint define
  uselargefiles define
  usethreads undef
  prefix "${CMAKE_INSTALL_PREFIX}"
  bin "${CMAKE_INSTALL_PREFIX}/${TARN_INSTALL_BINDIR}"
  privlib "${TARN_INSTALL_LIB}"
  archlib "${TARN_INSTALL_LIB}"
  sitelib "${TARN_INSTALL_LIB}"
  startline "#!${CMAKE_INSTALL_PREFIX}/bin/tarn"
  sig_name "${tarn_cfg_signames}"
  sig_num "${tarn_cfg_signums}")

# Two copies: the build's, for a program run from the build tree, whose modules are built against the
# source tree's interface headers and the build's generated ones; and the installed one, whose include path
# is the install tree's, and whose paths under the prefix follow the place the file is read from.
function(tarn_config_write file incpath place)
  set(pairs "${tarn_cfg_pairs}")
  list(APPEND pairs incpath "${incpath}")
  set(TARN_CONFIG_ENTRIES "")
  while(pairs)
    list(POP_FRONT pairs key value)
    string(STRIP "${value}" value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "'" "\\'" value "${value}")
    string(APPEND TARN_CONFIG_ENTRIES "    ${key} => '${value}',\n")
  endwhile()
  string(REGEX REPLACE "\n$" "" TARN_CONFIG_ENTRIES "${TARN_CONFIG_ENTRIES}")
  set(TARN_CONFIG_PLACE "${place}")
  configure_file(${CMAKE_SOURCE_DIR}/tools/Config.tmd.in ${file} @ONLY)
endfunction()
tarn_config_write(${CMAKE_BINARY_DIR}/lib/Config.tmd "${CMAKE_SOURCE_DIR}/include ${CMAKE_BINARY_DIR}/include" "")
set(tarn_cfg_place [=[
# This is the installed copy: the paths under the prefix it was configured with follow the place it is read
# from, so that a staged or moved install describes itself.
{
    my $configured = '@CMAKE_INSTALL_PREFIX@';
    my $tail = '/@TARN_INSTALL_LIBDIR@/Config.tmd';
    my $here = __FILE__;
    if (length($here) > length($tail) && substr($here, -length($tail)) eq $tail) {
        my $prefix = substr($here, 0, length($here) - length($tail));
        for my $key (qw(prefix bin privlib archlib sitelib startline incpath)) {
            my $at = index($values{$key}, $configured);
            substr($values{$key}, $at, length($configured)) = $prefix if $at >= 0;
        }
    }
}
]=])
string(CONFIGURE "${tarn_cfg_place}" tarn_cfg_place @ONLY)
tarn_config_write(${CMAKE_BINARY_DIR}/install/Config.tmd "${CMAKE_INSTALL_PREFIX}/${TARN_INSTALL_INCLUDEDIR}"
  "${tarn_cfg_place}")
# Installed beside the library it describes.
install(FILES ${CMAKE_BINARY_DIR}/install/Config.tmd DESTINATION ${TARN_INSTALL_LIBDIR})
