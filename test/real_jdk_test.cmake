# The JDK reads the classpath files that the Java launcher writes: `jar` accepts a manifest we
# wrote and `java` loads classes through its Class-Path entries (ASCII and non-ASCII names, a
# blank, relative paths with "/", a jar and a directory, the jar's own directory and its parent),
# and `java` reads an argument file we wrote as its classpath.
#
#   cmake -DBIN_DIR=... -DWORK_PARENT=... [-DEMULATOR=...] -P real_jdk_test.cmake
#
# BIN_DIR holds the build's programs. Skipped when javac, jar or java is missing.
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/script_support.cmake")

foreach(tool javac jar java)
  string(TOUPPER "${tool}" variable)
  find_program(${variable} ${tool})
  if(NOT ${variable})
    skip("no ${tool} found, which this test needs")
  endif()
endforeach()

# A JVM on a Unix host reads names in the locale's encoding.
set(ENV{LC_ALL} C.UTF-8)
start_work(real_jdk_test)
set(d "${WORK}")
file(WRITE "${d}/src/Hello.java" [[
public class Hello {
  public static void main(String[] args) {
    System.out.println("hello " + Other.NAME + " " + Third.NAME);
  }
}
]])
file(WRITE "${d}/src/Other.java" "public class Other { static final String NAME = \"other\"; }\n")
file(WRITE "${d}/src/Third.java" "public class Third { static final String NAME = \"third\"; }\n")
file(MAKE_DIRECTORY "${d}/classes" "${d}/lib/third classes")
run_tool("${JAVAC}" -d "${d}/classes" "${d}/src/Hello.java" "${d}/src/Other.java"
         "${d}/src/Third.java")
run_tool("${JAR}" cf "${d}/lib/a b.jar" -C "${d}/classes" Hello.class)
run_tool("${JAR}" cf "${d}/lib/café.jar" -C "${d}/classes" Other.class)
file(COPY "${d}/classes/Third.class" DESTINATION "${d}/lib/third classes")

# expect_hello(WHAT JAVA_ARGS...): java prints the line of all three classes.
function(expect_hello what)
  execute_process(COMMAND "${JAVA}" ${ARGN} Hello RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status STREQUAL "0" OR NOT output STREQUAL "hello other third")
    fail("${what}: ${status}: '${output}'")
  endif()
endfunction()

# classpath_files(OUTPUT COMMAND FIRST ARGS...): what the launcher would write, in OUTPUT: the
# manifest (FIRST: the jar's directory; ARGS: the entries, one each) or the argument file (FIRST:
# the code page; ARGS: the classpath, one argument however many ";" it holds).
function(classpath_files output command first)
  windows_path(program "${BIN_DIR}/classpath_files.exe")
  execute_process(COMMAND ${EMULATOR} "${program}" ${command} "${first}" ${ARGN}
                  RESULT_VARIABLE status OUTPUT_FILE "${output}" ERROR_VARIABLE error)
  if(NOT status STREQUAL "0")
    fail("classpath_files ${command}: ${status}: ${error}")
  endif()
endfunction()

# check_jar_hello(WHAT JAR_DIR CLASS_PATH): JAR_DIR/manifest.txt has the Class-Path CLASS_PATH
# (its blanks and line ends left out), and java loads all three classes through a jar made with
# it.
function(check_jar_hello what jar_dir class_path)
  file(READ "${jar_dir}/manifest.txt" manifest)
  string(REGEX REPLACE "[\r\n ]" "" joined "${manifest}")
  if(NOT joined STREQUAL "Manifest-Version:1.0Class-Path:${class_path}")
    fail("${what}: manifest: ${manifest}")
  endif()
  # As the launcher runs it: its own temporary file in a directory of the run's, its JVM option
  # after the files (the jar tool takes -J options anywhere).
  file(MAKE_DIRECTORY "${jar_dir}/jar-tmp")
  run_tool("${JAR}" cfm "${jar_dir}/classpath.jar" "${jar_dir}/manifest.txt"
           "-J-Djava.io.tmpdir=${jar_dir}/jar-tmp")
  file(GLOB left "${jar_dir}/jar-tmp/*")
  if(left)
    fail("${what}: the jar tool left ${left}")
  endif()
  expect_hello("${what}" -cp "${jar_dir}/classpath.jar")
endfunction()

# expect_jar_hello(WHAT JAR_DIR CLASS_PATH ENTRY...): check_jar_hello of the manifest that the
# launcher writes for the entries, with its jar in JAR_DIR (a directory below the work directory).
function(expect_jar_hello what jar_dir class_path)
  windows_path(win_jar_dir "${jar_dir}")
  classpath_files("${jar_dir}/manifest.txt" manifest "${win_jar_dir}" ${ARGN})
  check_jar_hello("${what}" "${jar_dir}" "${class_path}")
endfunction()

# The classpath jar: entries beside the jar's directory, written relative with "/", the directory
# entry with a final "/" (without it the JVM opens it as a jar and drops it).
windows_path(win_d "${d}")
expect_jar_hello("classpath jar" "${d}" "lib/a%20b.jarlib/caf%C3%A9.jarlib/third%20classes/"
                 "${win_d}\\lib\\a b.jar" "${win_d}\\lib\\café.jar" "${win_d}\\lib\\third classes")

# The jar's own directory and its parent as Class-Path entries: "./" and "../" (a bare "/" would
# be the root of the drive).
file(COPY "${d}/classes/Hello.class" DESTINATION "${d}/around/jar")
file(COPY "${d}/classes/Other.class" DESTINATION "${d}/around")
expect_jar_hello("classpath jar with ./ and ../" "${d}/around/jar" "./../../../lib/third%20classes/"
                 "${win_d}\\around\\jar" "${win_d}\\around" "${win_d}\\lib\\third classes")

# An entry whose name holds ";" stays one entry: "%3B", which the JVM reads back as part of it.
file(MAKE_DIRECTORY "${d}/semi")
run_tool("${JAR}" cf "${d}/semi/xy.jar" -C "${d}/classes" Other.class)
file(RENAME "${d}/semi/xy.jar" "${d}/semi/x;y.jar")
windows_path(win_semi "${d}/semi")
execute_process(COMMAND ${EMULATOR} "${BIN_DIR}/classpath_files.exe" manifest "${win_semi}"
                        "${win_d}\\lib\\a b.jar" "${win_semi}\\x;y.jar"
                        "${win_d}\\lib\\third classes"
                RESULT_VARIABLE status OUTPUT_FILE "${d}/semi/manifest.txt" ERROR_VARIABLE error)
if(NOT status STREQUAL "0")
  fail("classpath_files manifest with an entry holding ';': ${status}: ${error}")
endif()
check_jar_hello("an entry holding ';'" "${d}/semi" "../lib/a%20b.jarx%3By.jar../lib/third%20classes/")

# A share's entry goes into the Class-Path as an absolute file URL with a host,
# "file://server/share/..." (no junction leads to a share): the JVM loads through that form,
# shown here on a local absolute path, with a percent-encoded blank.
file(MAKE_DIRECTORY "${d}/url")
string(REPLACE " " "%20" url_lib "${d}/lib")
if(url_lib MATCHES "^[A-Za-z]:")
  set(url_lib "/${url_lib}")
endif()
file(WRITE "${d}/url/manifest.txt" "Manifest-Version: 1.0\nClass-Path: file://localhost${url_lib}/a%20b.jar file://localhost${url_lib}/caf%C3%A9.jar file://localhost${url_lib}/third%20classes/\n")
check_jar_hello("absolute file URLs with a host" "${d}/url"
                "file://localhost${url_lib}/a%20b.jarfile://localhost${url_lib}/caf%C3%A9.jarfile://localhost${url_lib}/third%20classes/")

# No entries: a manifest without a Class-Path line, which the jar tool takes, and through which
# the JVM loads nothing from the current directory; nor through the element that the launcher
# passes in place of an empty classpath (a path below its own file). An empty classpath would:
# a Hello planted where the user stands runs.
file(MAKE_DIRECTORY "${d}/empty" "${d}/planted")
file(COPY "${d}/classes/Hello.class" "${d}/classes/Other.class" "${d}/classes/Third.class"
     DESTINATION "${d}/planted")
classpath_files("${d}/empty/manifest.txt" manifest "${win_d}\\empty")
file(READ "${d}/empty/manifest.txt" manifest)
if(NOT manifest STREQUAL "Manifest-Version: 1.0\n")
  fail("the manifest of no entries: '${manifest}'")
endif()
run_tool("${JAR}" cfm "${d}/empty/classpath.jar" "${d}/empty/manifest.txt")
file(WRITE "${d}/empty/tool.exe" "")
foreach(classpath "${d}/empty/classpath.jar" "${d}/empty/tool.exe/no-classpath" "")
  execute_process(COMMAND "${JAVA}" -cp "${classpath}" Hello WORKING_DIRECTORY "${d}/planted"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(classpath STREQUAL "")
    if(NOT status STREQUAL "0")
      fail("an empty classpath did not load the planted class here: ${output}")
    endif()
  elseif(status STREQUAL "0")
    fail("-cp ${classpath} loaded the class planted in the current directory")
  endif()
endforeach()

# The argument file: the classpath in double quotes, a blank inside, CR LF at the end, in the
# encoding of the JVM that reads it here: a Linux one in a UTF-8 locale under Wine, one that reads
# the ANSI code page on Windows.
set(lib "${d}/lib")
if(EMULATOR)
  set(code_page 65001)
  set(jars "${lib}/a b.jar:${lib}/café.jar:${lib}/third classes")
else()
  set(code_page ansi)
  file(TO_NATIVE_PATH "${lib}" lib)
  set(jars "${lib}\\a b.jar;${lib}\\café.jar;${lib}\\third classes")
endif()
classpath_files("${d}/args" flagfile ${code_page} "${jars}")
expect_hello("argument file" -classpath "@${d}/args")
end_work()
message("1 passed, 0 failed: jar and java read the classpath files")
