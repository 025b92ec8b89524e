# The child program of the shared-memory and semaphore tests (unit_port): started by fork and
# exec with the segment's descriptors inherited, as the server starts its children.
add_executable(shmem_child ${CMAKE_CURRENT_LIST_DIR}/shmem_child.cpp)
norvex_target_setup(shmem_child server)
target_link_libraries(shmem_child PRIVATE norvex_core)
add_dependencies(shmem_child norvex_generated_headers)
add_dependencies(unit_port shmem_child)
# The child's path relative to the build tree, which the tests find at run time.
target_compile_definitions(unit_port PRIVATE
  SHMEM_CHILD_PROGRAM="$<PATH:RELATIVE_PATH,$<TARGET_FILE:shmem_child>,${CMAKE_BINARY_DIR}>")
target_include_directories(unit_port PRIVATE ${CMAKE_CURRENT_LIST_DIR})
