# Who may include whom: the includes of src/ against the tables in docs/layout.md
# (tools/layering/check_includes.py), and the checker itself on small trees.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME layering
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/layering/check_includes.py ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME layering_checker
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/layering/check_includes_test.py)
  set_tests_properties(layering layering_checker PROPERTIES LABELS layering TIMEOUT 60)
else()
  message(WARNING "python3 not found: the layering check is not registered")
endif()
