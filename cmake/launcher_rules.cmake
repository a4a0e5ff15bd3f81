# The launcher's portable rules: the byte and text rules that compile without Windows headers
# (launch data, PE layout, the key table, UTF-8 text, command line, bash command, classpath text,
# JVM arguments, MANIFEST scan and lookup, app execution links, path text). One library, built
# by every tree from this one list: the launcher's (cross-compiled), the native writer's and the
# native fuzz targets'. A rule file is one line here.
set(launcher_rule_sources
  launcher/app_exec_link.cc
  launcher/bash_command.cc
  launcher/java/classpath_text.cc
  launcher/command_line.cc
  launcher/java/jvm_arguments.cc
  launcher/launch_data/launch_data.cc
  launcher/launch_data/launch_keys.cc
  launcher/runfiles/manifest_lookup.cc
  launcher/launch_data/pe_layout.cc
  launcher/launch_data/utf8_text.cc
  src/main/native/windows/path_text.cc)
list(TRANSFORM launcher_rule_sources PREPEND ${PROJECT_SOURCE_DIR}/)
add_library(launcher_rules STATIC ${launcher_rule_sources})
target_include_directories(launcher_rules PUBLIC ${PROJECT_SOURCE_DIR})
