# Header-only libraries from Debian packages, as INTERFACE targets:
#   tvk_asio   standalone Asio (libasio-dev)
#   tvk_cli11  CLI11, the command-line parser (libcli11-dev)
#   tvk_json   nlohmann-json, JSON documents (nlohmann-json3-dev)
#
# A cross build (MinGW) must not search the host's /usr/include, which
# holds the host's C library; it gets a folder per library with links to
# that library's headers alone.

function(tvk_header_library target header folder)
  find_path(${target}_HEADER_DIR ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(include ${${target}_HEADER_DIR})
  if(CMAKE_CROSSCOMPILING)
    set(include ${CMAKE_BINARY_DIR}/header-libraries/${target})
    file(MAKE_DIRECTORY ${include})
    # the header itself, or the folder it lies in
    string(REGEX REPLACE "/.*" "" top ${header})
    foreach(entry ${top} ${folder})
      if(NOT EXISTS ${include}/${entry})
        file(CREATE_LINK ${${target}_HEADER_DIR}/${entry} ${include}/${entry} SYMBOLIC)
      endif()
    endforeach()
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include})
endfunction()

tvk_header_library(tvk_asio asio.hpp asio)
target_compile_definitions(tvk_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(WIN32)
  # Windows 7 and later; Asio's sockets need Winsock and its extensions.
  target_compile_definitions(tvk_asio INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
  target_link_libraries(tvk_asio INTERFACE ws2_32 mswsock)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(tvk_asio INTERFACE Threads::Threads)
endif()

tvk_header_library(tvk_cli11 CLI/CLI.hpp CLI)

tvk_header_library(tvk_json nlohmann/json.hpp nlohmann)
