# What makes the build's executables Windows programs a user gets: a version resource and an
# application manifest per program, and stripped copies of them in one folder.

# kavrel_program_resources(<program> <description> [MANIFEST])
# Makes the object library kv_<program>_res with the program's version resource (numbers from
# the project version) and, with MANIFEST, its application manifest, and sets
# KAVREL_<PROGRAM>_RESOURCES in the caller's scope to its objects. A resource inside a static
# library never reaches a program, so the program takes these objects among its own sources.
function(kavrel_program_resources program description)
  cmake_parse_arguments(arg "MANIFEST" "" "" ${ARGN})
  set(KV_PROGRAM ${program})
  set(KV_DESCRIPTION ${description})
  set(out ${PROJECT_BINARY_DIR}/resources)
  if(arg_MANIFEST)
    configure_file(${PROJECT_SOURCE_DIR}/resources/Program.manifest.in
      ${out}/${program}.manifest @ONLY)
    # 1 = CREATEPROCESS_MANIFEST_RESOURCE_ID, 24 = RT_MANIFEST.
    set(KV_MANIFEST_LINE "1 24 \"${program}.manifest\"")
  else()
    set(KV_MANIFEST_LINE "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/resources/Program.rc.in ${out}/${program}.rc @ONLY)
  add_library(kv_${program}_res OBJECT ${out}/${program}.rc)
  if(arg_MANIFEST)
    set_source_files_properties(${out}/${program}.rc PROPERTIES
      OBJECT_DEPENDS ${out}/${program}.manifest)
  endif()
  string(TOUPPER ${program} upper)
  set(KAVREL_${upper}_RESOURCES $<TARGET_OBJECTS:kv_${program}_res> PARENT_SCOPE)
endfunction()

# The folder of the programs as a user gets them: stripped copies without debug information,
# made with every build. A program joins when its target exists, so call this after every
# program target is defined.
function(kavrel_dist_folder)
  set(dist ${PROJECT_BINARY_DIR}/dist)
  set(outputs)
  foreach(program qvo qivorun qivoagt)
    if(TARGET ${program})
      set(copy ${dist}/${program}.exe)
      add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}
        COMMAND ${CMAKE_STRIP} --strip-all -o ${copy} $<TARGET_FILE:${program}>
        DEPENDS ${program}
        COMMENT "Stripped copy of ${program}.exe")
      list(APPEND outputs ${copy})
    endif()
  endforeach()
  set(credits ${dist}/CREDITS.txt)
  add_custom_command(OUTPUT ${credits}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/icons/CREDITS ${credits}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/icons/CREDITS)
  add_custom_target(dist ALL DEPENDS ${outputs} ${credits})
endfunction()
