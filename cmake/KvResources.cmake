# kv_module_resources(TARGET RES_DIR)
# Compiles a module's resources into the module itself (no side files):
#   strings.<langid-hex>.tsv / strings.neutral.tsv   string tables ("id<TAB>text")
#   <id>.rgs                                         registry scripts (REGISTRY)
#   bitmap.<id>.bmp                                  bitmaps (BITMAP)
#   html.<id>.htm                                    HTML pages (HTML), shown as res://MODULE/<id>
#   typelib.txt                                      the type-library descriptor (TYPELIB 1)
#   menu.<id>.txt, menu.<id>.<langid-hex>.txt        menus (MENU), read by LoadRCMenu
# into one generated source that defines KvModuleResources().
# Debian's interpreter first: a version manager's shim found earlier on PATH
# costs a shell and more per start, and the build starts one per module.
find_program(KV_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(KV_PYTHON3 python3 REQUIRED)
set(KV_RESOURCE_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/kv_resources.py)

function(kv_module_resources target res_dir)
  get_filename_component(res_dir ${res_dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB inputs CONFIGURE_DEPENDS
    ${res_dir}/strings.*.tsv ${res_dir}/*.rgs ${res_dir}/bitmap.*.bmp ${res_dir}/html.*.htm ${res_dir}/html.*.html ${res_dir}/typelib.txt ${res_dir}/menu.*.txt)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${KV_PYTHON3} ${KV_RESOURCE_GENERATOR} ${res_dir} ${out}
    DEPENDS ${inputs} ${KV_RESOURCE_GENERATOR}
    COMMENT "Compiling resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
