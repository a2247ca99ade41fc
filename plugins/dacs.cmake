# The driver plug-ins for networked and USB laser DACs (IDN, Ether Dream, Helios) and the code
# they share. Included once from the plug-in folder's build (the tests include it too when they
# are configured without it).
include_guard(GLOBAL)
find_package(Threads REQUIRED)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_BINARY_DIR}/plugins/common)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/idn ${CMAKE_BINARY_DIR}/plugins/idn)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/etherdream ${CMAKE_BINARY_DIR}/plugins/etherdream)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/helios ${CMAKE_BINARY_DIR}/plugins/helios)
