#!/bin/sh
# The JDK reads the classpath files that the Java launcher writes: `jar` accepts a manifest
# we wrote and `java` loads classes through its Class-Path entries (ASCII and non-ASCII names,
# a blank, relative paths with "/", a jar and a directory), and `java` reads an argument file we wrote as its
# classpath. Usage: real_jdk_test.sh WINE_RUN BIN_DIR. Exit 77 (skipped) without a JDK.
set -eu
wine_run=$1
bin=$2
for tool in javac jar java; do
  command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
done
export LC_ALL=C.UTF-8
d=$(mktemp -d /tmp/launcher_jdk.XXXXXX)
trap 'rm -rf "$d"' EXIT
mkdir -p "$d/src" "$d/classes" "$d/lib/third classes"
cat > "$d/src/Hello.java" <<'JAVA'
public class Hello {
  public static void main(String[] args) {
    System.out.println("hello " + Other.NAME + " " + Third.NAME);
  }
}
JAVA
cat > "$d/src/Other.java" <<'JAVA'
public class Other { static final String NAME = "other"; }
JAVA
cat > "$d/src/Third.java" <<'JAVA'
public class Third { static final String NAME = "third"; }
JAVA
javac -d "$d/classes" "$d/src/Hello.java" "$d/src/Other.java" "$d/src/Third.java"
(cd "$d/classes" && jar cf "$d/lib/a b.jar" Hello.class && jar cf "$d/lib/café.jar" Other.class)
cp "$d/classes/Third.class" "$d/lib/third classes/"

# The classpath jar: entries beside the jar's directory, written relative with "/", the
# directory entry with a final "/" (without it the JVM opens it as a jar and drops it).
windir="Z:$(echo "$d" | tr / '\\')"
"$wine_run" "$bin/classpath_files.exe" manifest "$windir" \
  "$windir\\lib\\a b.jar;$windir\\lib\\café.jar;$windir\\lib\\third classes;" > "$d/manifest.txt"
tr -d '\r\n ' < "$d/manifest.txt" | grep -q 'Class-Path:lib/a%20b.jarlib/caf%C3%A9.jarlib/third%20classes/' ||
  { echo "manifest: $(cat "$d/manifest.txt")"; exit 1; }
(cd "$d" && jar cvfm classpath.jar manifest.txt >/dev/null)
out=$(java -cp "$d/classpath.jar" Hello)
[ "$out" = "hello other third" ] || { echo "classpath jar: got '$out'"; exit 1; }

# The argument file: the classpath in double quotes, a blank inside, CR LF at the end.
"$wine_run" "$bin/classpath_files.exe" flagfile \
  "$d/lib/a b.jar:$d/lib/café.jar:$d/lib/third classes" > "$d/args"
out=$(java -classpath "@$d/args" Hello)
[ "$out" = "hello other third" ] || { echo "argument file: got '$out'"; exit 1; }
echo "1 passed, 0 failed: jar and java read the classpath files"
