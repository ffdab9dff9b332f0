# What `cmake --install` gives a host: the DLLs, their registry keys, and the CMake package.

install(TARGETS ZT__ip1 ZT__npa LIBRARY DESTINATION bin)
install(FILES cmake/ZT__ip1.reg DESTINATION share/Ip1Transport)

install(TARGETS host framework common EXPORT Ip1Transport ARCHIVE DESTINATION lib)
install(FILES include/Ip1Transport.h DESTINATION include)
install(DIRECTORY export framework DESTINATION include/Ip1Transport FILES_MATCHING PATTERN "*.h")
install(EXPORT Ip1Transport NAMESPACE Ip1Transport:: FILE Ip1TransportConfig.cmake
        DESTINATION lib/cmake/Ip1Transport)

# A host compiles the module's classes into itself and hands them across: their layouts and the order of
# their virtual operations must be the very ones that the module was built with. A patch release changes
# none of the classes that a host shares; whatever changes one raises at least the minor version. So a host
# that asks for 1.0 takes any 1.0.x, and no 1.1 or 2.0, which its objects would no longer fit.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/Ip1TransportConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/Ip1TransportConfigVersion.cmake DESTINATION lib/cmake/Ip1Transport)
