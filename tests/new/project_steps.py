"""What the tests of the projects `gaugehost new` writes share: running a command as a builder
would and holding it to its status and to building without a warning, and following a
README's walk-through, its steps' fenced blocks and the commands they show.
"""
import re
import shlex
import subprocess
import sys


# A compiler's or linker's warning, GNU's, clang's or clang-cl's: the project as written
# builds without one, with either toolchain.
BUILD_WARNING = re.compile(r"^\S+?(:\d+)+: warning: |^\S+?\(\d+(,\d+)?\) ?: warning: |^\d+ warnings? generated\.|ld: warning: ",
                           re.M)


def run(*args, cwd=None, status=0, env=None):
    print("$", " ".join(args), flush=True)
    done = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    print(done.stdout, flush=True)
    if done.returncode != status:
        sys.exit(f"FAILED (status {done.returncode}, not {status}): {' '.join(args)}")
    warned = BUILD_WARNING.search(done.stdout)
    if warned:
        line = done.stdout[warned.start():].split("\n", 1)[0]
        sys.exit(f"FAILED: {' '.join(args)} built with a warning: {line}")
    return done.stdout


def expect(text, says, what):
    if says not in text:
        sys.exit(f"FAILED: {what} does not say {says!r}")


def edit(path, old, new):
    text = open(path).read()
    if old not in text:
        sys.exit(f"FAILED: {path} no longer holds {old!r}; the README's walk-through needs updating")
    open(path, "w").write(text.replace(old, new, 1))


def insert_before(path, anchor, block):
    edit(path, anchor, block.rstrip("\n") + "\n\n" + anchor)


def insert_after_record(path, record, block):
    """After the record that starts with `record` and ends with a line `};`."""
    text = open(path).read()
    found = re.search(re.escape(record) + r".*?\n\};\n", text, re.S)
    if not found:
        sys.exit(f"FAILED: {path} has no record {record!r}")
    edit(path, found.group(0), found.group(0) + "\n" + block)


def walk_through(readme):
    """The README's steps in order: each its fenced code blocks and the commands it shows (the
    indented lines that start with gaugehost, cmake, sh or rm, comments left out)."""
    steps = {}
    for part in re.split(r"^### ", open(readme).read(), flags=re.M)[1:]:
        title = part.split("\n", 1)[0]
        blocks = re.findall(r"^```[a-z]*\n(.*?)^```$", part, re.S | re.M)
        commands = [line.strip().split("  #")[0].strip() for line in part.splitlines()
                    if re.match(r"^    (gaugehost|cmake|sh|rm) ", line)]
        steps[int(title.split(".")[0])] = (title, blocks, commands)
    return steps


def show(gaugehost, project, commands, skip=("gaugehost view",)):
    """Runs a step's commands as the README gives them, in the project; returns their output."""
    out = ""
    for command in commands:
        if command.startswith(skip):
            continue
        if command.startswith(("sh ", "rm ")):
            out += run("sh", "-c", command, cwd=project)
            continue
        args = shlex.split(command)
        if args[0] == "gaugehost":
            args[0] = gaugehost
        out += run(*args, cwd=project)
    return out
