# What `cmake --install` gives a host: the DLLs, their registry keys, and the CMake package.

install(TARGETS ZT__ip1 ZT__npa LIBRARY DESTINATION bin)
install(FILES cmake/ZT__ip1.reg DESTINATION share/Ip1Transport)

install(TARGETS host framework common EXPORT Ip1Transport ARCHIVE DESTINATION lib)
install(FILES include/Ip1Transport.h DESTINATION include)
install(DIRECTORY export framework DESTINATION include/Ip1Transport FILES_MATCHING PATTERN "*.h")
install(EXPORT Ip1Transport NAMESPACE Ip1Transport:: FILE Ip1TransportConfig.cmake
        DESTINATION lib/cmake/Ip1Transport)
