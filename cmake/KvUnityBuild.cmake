# Unity builds: each target compiles its sources in batches, one file that
# includes several of them, so the headers they share are parsed once a
# batch rather than once a source (the framework library compiles in a
# third of the time). Names with internal linkage (anonymous namespaces,
# statics) must then differ between the sources of a target; the sources
# listed in unity_own_units.txt still clash with a neighbour and compile on
# their own until their names are made distinct. -DCMAKE_UNITY_BUILD=OFF
# compiles every source on its own, which shows a source that compiles only
# thanks to what an earlier one of its batch included.
if(NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
set(KV_UNITY_BATCH_SIZE 8 CACHE STRING "Sources in each unity batch (0: a whole target in one)")
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KV_UNITY_BATCH_SIZE})

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity_own_units.txt KV_UNITY_OWN_UNITS REGEX "^[^#]")

# Keeps the listed sources out of the unity batches of every target in the
# tree; called once, after every folder has made its targets.
function(kv_unity_own_units)
  _kv_unity_own_units_in(${PROJECT_SOURCE_DIR})
endfunction()

function(_kv_unity_own_units_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${target_dir})
      file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${absolute})
      if(path IN_LIST KV_UNITY_OWN_UNITS)
        set_source_files_properties(${absolute} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _kv_unity_own_units_in(${subdir})
  endforeach()
endfunction()
