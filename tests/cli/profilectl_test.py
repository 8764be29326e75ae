#!/usr/bin/env python3
"""End-to-end tests of profilectl: the built binary, the built module and the
shipped example profiles.

Run as: profilectl_test.py [TestCase ...] with the environment variables
PROFILECTL (the binary) and PROFILE_HANDLER_SOURCE_DIR (the source tree).
Every test works on copies of the examples in a scratch folder of its own.

With PROFILECTL_EMULATOR=wine, PROFILECTL is profilectl.exe, run under Wine.
The cases that test what only POSIX systems have (signals, permission bits
and other users, symbolic links, a lock or holder taken from this script)
are then skipped, saying why, and messages that come from the system are
Windows' own.
"""
import fcntl
import json
import os
import shlex
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

PROFILECTL = os.environ["PROFILECTL"]
# A program that runs PROFILECTL, as wine runs profilectl.exe; empty for a
# native binary.
EMULATOR = os.environ.get("PROFILECTL_EMULATOR", "").split()
MODULE_FILE = "profile_handler.dll" if PROFILECTL.endswith(".exe") else "profile_handler.so"
# Texts that profilectl passes on from the system: strerror's on POSIX, and
# FormatMessage's under Wine.
SYSTEM_TEXT = {
    "ENOSPC": ("No space left on device", "Disk full"),
    "ENOENT": ("No such file or directory", "Path not found"),
    "EISDIR": ("Is a directory", "is a folder"),
}


def system_text(error):
    return SYSTEM_TEXT[error][1 if EMULATOR else 0]


def posix_only(reason):
    return unittest.skipIf(EMULATOR, f"POSIX only: {reason}")
SOURCE_DIR = os.environ["PROFILE_HANDLER_SOURCE_DIR"]
EXAMPLES = os.path.join(SOURCE_DIR, "examples")

# What the enciphered example holds once deciphered.
ACCOUNTS_TEXT = (
    b"\r\n[Server]\r\nHost=mail.example.org\r\nPort=993\r\nSecure=1\r\n"
    b"\r\n[Login]\r\nUser=jdoe\r\nPassword=correct horse battery staple\r\n"
    b'Folders=Inbox,Archive,"Lists, weekly"\r\n'
)
PLAIN_HEADER = b"; Created using Quillframe\r\n"


def command_line(*args, user=None, program=PROFILECTL):
    command = [*EMULATOR, program, *args]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
    return command


def environment(env=None):
    environment = {k: v for k, v in os.environ.items() if k != "PROFILE_HANDLER_KEYS"}
    environment.update(env or {})
    return environment


def run(*args, env=None, user=None, program=PROFILECTL, timeout=60, input=None, cwd=None):
    """Runs profilectl, with `input` bytes on its standard input (else none);
    returns (exit code, stdout bytes, stderr text)."""
    done = subprocess.run(command_line(*args, user=user, program=program), capture_output=True,
                          env=environment(env), timeout=timeout, input=input,
                          stdin=subprocess.DEVNULL if input is None else None, cwd=cwd)
    return done.returncode, done.stdout, done.stderr.decode("latin-1")


def start(*args, **popen_args):
    """Starts profilectl without waiting for it."""
    return subprocess.Popen(command_line(*args), env=environment(), **popen_args)


def program_for_scripts(folder):
    """PROFILECTL as one program that a shell script can run: under an
    emulator, a wrapper in `folder` that runs it there."""
    if not EMULATOR:
        return os.path.abspath(PROFILECTL)
    wrapper = os.path.join(folder, "profilectl-wrapper")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\nexec {shlex.join([*EMULATOR, os.path.abspath(PROFILECTL)])} "$@"\n')
    os.chmod(wrapper, 0o755)
    return wrapper


class ProfileTest(unittest.TestCase):
    """A scratch folder holding copies of the examples."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="profilectl-")
        os.chmod(self.dir, 0o755)
        for name in os.listdir(EXAMPLES):
            if not name.endswith(".sh"):
                shutil.copy(os.path.join(EXAMPLES, name), self.dir)
                os.chmod(self.path(name), 0o644)  # whatever modes the checkout gave the examples

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def bytes_of(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def ok(self, *args, **kwargs):
        code, out, err = run(*args, **kwargs)
        self.assertEqual((code, err), (0, ""), args)
        return out

    def fails(self, code, message, *args, **kwargs):
        """Expects exit code `code` and one stderr line holding `message`."""
        actual, out, err = run(*args, **kwargs)
        self.assertEqual(actual, code, (args, err))
        self.assertEqual(out, b"", args)
        self.assertTrue(err.startswith("profilectl: ") and err.count("\n") == 1, repr(err))
        self.assertIn(message, err)
        return err

    def lines(self, *args, **kwargs):
        return self.ok(*args, **kwargs).decode("latin-1").splitlines()


class ReadingTest(ProfileTest):
    def test_cat_prints_the_text_as_held(self):
        self.assertEqual(self.ok("cat", self.path("settings.ini")), self.bytes_of("settings.ini"))
        self.assertEqual(self.ok("cat", self.path("viewer.ini")), self.bytes_of("viewer.ini"))
        self.assertEqual(self.ok("cat", self.path("accounts.enc")), ACCOUNTS_TEXT)

    def test_info_tells_the_storage_forms_apart(self):
        cases = [
            ("settings.ini", "115 bytes", "plain", 2),
            ("viewer.ini", f"{len(self.bytes_of('viewer.ini'))} bytes", "plain, with header line", 5),
            ("accounts.enc", f"{len(ACCOUNTS_TEXT)} bytes", "enciphered (key-table entry PassphraseSC)", 2),
            ("empty.enc", "0 bytes", "empty", 0),
        ]
        with open(self.path("empty.enc"), "wb"):
            pass
        for name, size, stored, sections in cases:
            with self.subTest(name):
                self.assertEqual(
                    self.lines("info", self.path(name)),
                    [f"file:     {self.path(name)}", f"size:     {size}", f"stored:   {stored}",
                     f"sections: {sections}"])

    def test_info_names_the_entry_by_the_path_and_never_prints_a_passphrase(self):
        with open(os.path.join(os.path.dirname(PROFILECTL), "profile_handler.keys"), "rb") as f:
            passphrases = [line.split(b"=", 1)[1].strip() for line in f if b"=" in line and not line.startswith(b"#")]
        cases = [("colors.ABC", "PassphraseSC"), ("plain.abc", "PassphraseC"), ("state.dat", "PassphraseT"),
                 ("state.bin", "PassphraseOther")]
        for name, entry in cases:
            with self.subTest(name):
                shutil.copy(self.path("accounts.enc"), self.path(name))  # deciphered, if into nonsense
                out = self.ok("info", self.path(name))
                self.assertIn(f"(key-table entry {entry})".encode(), out)
                for passphrase in passphrases:
                    self.assertNotIn(passphrase, out)

    def test_sections_and_keys_in_text_order(self):
        viewer = self.path("viewer.ini")
        self.assertEqual(self.lines("sections", viewer), ["General", "Window", "Recent", "Colors", "Zoom"])
        # The comment line at the end of [General] is no key.
        self.assertEqual(self.lines("keys", viewer, "general"), ["Language", "StartMaximized"])
        self.assertEqual(self.lines("keys", self.path("accounts.enc"), "Login"), ["User", "Password", "Folders"])

    def test_get_prints_the_cleaned_value(self):
        cases = [
            ("settings.ini", "Colors", "Title", "Profile demo"),  # quotes gone
            ("settings.ini", "colors", "BACKGROUND", "255,255,224"),  # comment gone, names without case
            ("viewer.ini", "Colors", "Highlight", "255,200,0"),
            ("accounts.enc", "Login", "Password", "correct horse battery staple"),
        ]
        for name, section, key, value in cases:
            with self.subTest(key):
                self.assertEqual(self.lines("get", self.path(name), section, key), [value])

    def test_export_json_gives_every_section_in_text_order(self):
        exported = json.loads(self.ok("export", self.path("viewer.ini"), "--json"))
        self.assertEqual(list(exported), ["General", "Window", "Recent", "Colors", "Zoom"])
        self.assertEqual(list(exported["Window"].items()), [("Placement", "40,30,1240,830"), ("Origin", "40,30")])
        self.assertEqual(exported["Recent"]["Files"], 'C:\\Photos\\harbour.jpg,"C:\\Photos\\Lake, evening.jpg"')
        self.assertEqual(exported["Colors"]["Highlight"], "255,200,0")
        self.assertEqual(json.loads(self.ok("export", self.path("accounts.enc"), "--json"))["Server"],
                         {"Host": "mail.example.org", "Port": "993", "Secure": "1"})

    def test_export_keeps_the_first_of_duplicate_names_and_every_byte(self):
        with open(self.path("odd.ini"), "wb") as f:
            # The header line keeps the module from taking the byte 0xE9 for a sign of encipherment.
            f.write(PLAIN_HEADER + b"[A]\r\nk=1\r\nK=2\r\nname=caf\xe9\r\n[a]\r\nk=3\r\n[B]\r\n")
        self.assertEqual(json.loads(self.ok("export", self.path("odd.ini"), "--json")),
                         {"A": {"k": "1", "name": "caf\u00e9"}, "B": {}})


class TypedValuesTest(ProfileTest):
    def test_get_as_type(self):
        cases = [
            ("Window", "Placement", "rect", ["40,30,1240,830"]),
            ("Window", "Origin", "point", ["40,30"]),
            ("Colors", "Highlight", "color", ["#FFC800"]),
            ("Colors", "Background", "color", ["#202028"]),
            ("Recent", "Count", "int", ["2"]),
            ("Zoom", "Steps", "ints", ["25", "50", "100", "200", "400"]),
            ("Recent", "Files", "strings", ["C:\\Photos\\harbour.jpg", "C:\\Photos\\Lake, evening.jpg"]),
            ("General", "Language", "string", ["en"]),
        ]
        for section, key, as_type, expected in cases:
            with self.subTest(f"{key} as {as_type}"):
                self.assertEqual(self.lines("get", self.path("viewer.ini"), section, key, "--as", as_type), expected)

    def test_get_refuses_a_value_not_of_the_type(self):
        cases = [
            ("General", "Language", "int", "not an integer"),
            ("General", "Language", "ints", "not a list of integers"),
            ("Window", "Origin", "rect", "not a rectangle"),
            ("Recent", "Count", "point", "not a point"),
            ("Window", "Origin", "color", "not a colour"),
        ]
        for section, key, as_type, message in cases:
            with self.subTest(f"{key} as {as_type}"):
                self.fails(2, message, "get", self.path("viewer.ini"), section, key, "--as", as_type)

    def test_list_values_with_empty_fields(self):
        with open(self.path("lists.ini"), "wb") as f:
            f.write(b"[L]\r\nsparse=1,,3,\r\nempty=\r\nquoted=\"x, y\",z\r\nwords=a,b,c,d\r\nlong=1,2,3,4,x\r\n")
        path = self.path("lists.ini")
        self.assertEqual(self.lines("get", path, "L", "sparse", "--as", "ints"), ["1", "3"])
        self.assertEqual(self.lines("get", path, "L", "empty", "--as", "ints"), [])
        self.assertEqual(self.lines("get", path, "L", "empty", "--as", "strings"), [])
        self.assertEqual(self.lines("get", path, "L", "quoted", "--as", "strings"), ["x, y", "z"])
        self.assertEqual(self.lines("get", path, "L", "long", "--as", "rect"), ["1,2,3,4"])  # the rest unread
        self.fails(2, "not a rectangle", "get", path, "L", "words", "--as", "rect")  # the getter would give zeros


class EditingTest(ProfileTest):
    def test_set_then_get_each_type(self):
        path = self.path("settings.ini")
        cases = [
            (["Window", "Left", "-15", "--as", "int"], "int", ["-15"]),
            (["Window", "Frame", "1, 2,3,4", "--as", "rect"], "rect", ["1,2,3,4"]),
            (["Window", "Corner", "-5,7", "--as", "point"], "point", ["-5,7"]),
            (["Window", "Tabs", "1,-2,3", "--as", "ints"], "ints", ["1", "-2", "3"]),
            (["Window", "Tabs", "", "--as", "ints"], "string", [""]),
            (["New Section", "Caption", '"  padded  "'], "string", ["  padded  "]),
            (["Colors", "Note", "a\\;b"], "string", ["a;b"]),
            (["Colors", "Title", "PROFILE DEMO"], "string", ["PROFILE DEMO"]),  # a change of case only
        ]
        for args, as_type, expected in cases:
            with self.subTest(args):
                self.ok("set", path, *args)
                self.assertEqual(self.lines("get", path, args[0], args[1], "--as", as_type), expected)
        text = self.bytes_of("settings.ini")
        self.assertIn(b"\r\n[New Section]\r\nCaption=\"  padded  \"\r\n", text)
        self.assertNotIn(b"\n", text.replace(b"\r\n", b""))  # every line ends in CR LF

    def test_set_of_an_existing_key_keeps_the_rest_of_the_file(self):
        before = self.bytes_of("settings.ini")
        self.ok("set", self.path("settings.ini"), "Window", "Top", "95")
        self.assertEqual(self.bytes_of("settings.ini"), before.replace(b"Top=80", b"Top=95"))

    def test_delete_a_key_and_a_section(self):
        path = self.path("viewer.ini")
        self.ok("delete", path, "Window", "Origin")
        self.assertEqual(self.lines("keys", path, "Window"), ["Placement"])
        self.ok("delete", path, "Recent")
        self.assertEqual(self.lines("sections", path), ["General", "Window", "Colors", "Zoom"])
        self.assertTrue(self.bytes_of("viewer.ini").startswith(PLAIN_HEADER))

    def test_an_edit_that_finds_nothing_changes_nothing(self):
        before = self.bytes_of("viewer.ini")
        self.fails(1, "no key [Window] Width", "delete", self.path("viewer.ini"), "Window", "Width")
        self.fails(1, "no section [Nowhere]", "delete", self.path("viewer.ini"), "Nowhere")
        self.fails(1, "no section [Nowhere]", "delete", self.path("viewer.ini"), "Nowhere", "Width")
        self.assertEqual(self.bytes_of("viewer.ini"), before)

    def test_set_refuses_what_would_not_read_back_as_given(self):
        cases = [
            (["S", "k", "one\r\n[Injected]"], "line break"),
            (["S\n", "k", "v"], "line break"),
            (["S]x", "k", "v"], "']'"),
            (["", "k", "v"], "section name is empty"),
            (["S", "", "v"], "key is empty"),
            (["S", "a=b", "v"], "'=' or ';'"),
            (["S", " k", "v"], "space"),
            (["S", "[k", "v"], "'['"),
            (["S", "\tk", "v"], "begins with a tab"),  # a new line's tab goes with the body start
            (["S", "k", "1 ; note"], "begin a comment"),
            (["S", "k", " v"], "double quotes"),
            (["S", "k", "x" * 2047], ""),  # the longest value that reads back, as a control
            (["S", "k", "x" * 2048], "longer than 2047 characters"),
            (["S", "k" * 256, "v"], "longer than 255 characters"),
            (["S", "k", "12x", "--as", "int"], "not an integer"),
            (["S", "k", "99999999999", "--as", "int"], "not an integer"),
            (["S", "k", "1,2,3", "--as", "rect"], "not a rectangle"),
            (["S", "k", "1", "--as", "point"], "not a point"),
            (["S", "k", "1,,2", "--as", "ints"], "not a list of integers"),
            (["S", "k", ",".join(["-1000000000"] * 170), "--as", "ints"], ""),  # 2039 characters
            (["S", "k", ",".join(["-1000000000"] * 171), "--as", "ints"], "longer than 2047 characters"),
        ]
        for args, message in cases:
            with self.subTest(args):
                before = self.bytes_of("settings.ini")
                if message:
                    self.fails(2, message, "set", self.path("settings.ini"), *args)
                    self.assertEqual(self.bytes_of("settings.ini"), before)
                else:
                    self.ok("set", self.path("settings.ini"), *args)
                    self.assertEqual(self.lines("get", self.path("settings.ini"), args[0], args[1]), [args[2]])
        self.fails(2, f"{self.path('settings.ini')}: cannot set [S] k: '12x' is not an integer",
                   "set", self.path("settings.ini"), "S", "k", "12x", "--as", "int")


class EncipheredTest(ProfileTest):
    def test_round_trip_keeps_the_file_enciphered(self):
        path = self.path("accounts.enc")
        self.ok("set", path, "Login", "User", "alice")
        self.ok("set", path, "Server", "Port", "995", "--as", "int")
        self.ok("set", path, "Server", "Timeout", "30", "--as", "int")
        self.ok("delete", path, "Server", "Secure")
        self.assertEqual(self.lines("get", path, "Login", "User"), ["alice"])
        self.assertEqual(self.lines("get", path, "Server", "Port", "--as", "int"), ["995"])
        self.assertEqual(self.lines("keys", path, "Server"), ["Timeout", "Host", "Port"])

        stored = self.bytes_of("accounts.enc")
        text = self.ok("cat", path)
        self.assertEqual(len(stored), len(text))
        for plain in (b"alice", b"[Login]", b"Host=", b"Timeout"):
            self.assertNotIn(plain, stored)
        self.assertIn(b"stored:   enciphered", self.ok("info", path))

    def test_another_key_table(self):
        keys = self.path("other.keys")
        with open(keys, "wb") as f:
            f.write(b"PassphraseSC=another one\nPassphraseC=and another\n"
                    b"PassphraseT=a third\nPassphraseOther=a fourth\n")
        with open(self.path("vault.enc"), "wb"):
            pass
        self.ok("--keys", keys, "set", self.path("vault.enc"), "Vault", "Code", "4711")
        self.assertEqual(self.lines("--keys", keys, "get", self.path("vault.enc"), "Vault", "Code"), ["4711"])
        # The module's own table deciphers it into other bytes, which the read tells.
        self.fails(3, "vault.enc: does not read as a profile: its name ends in 'c'", "get", self.path("vault.enc"),
                   "Vault", "Code")
        self.assertIn(b"enciphered (key-table entry PassphraseSC), deciphers to binary data",
                      self.ok("--keys", keys, "info", self.path("accounts.enc")))

    def test_a_key_table_without_the_entry(self):
        keys = self.path("broken.keys")
        with open(keys, "wb") as f:
            f.write(b"PassphraseSC\n")  # no "=": the module rejects the whole table
        before = self.bytes_of("accounts.enc")
        for command in (["cat"], ["set", "Login", "User", "x"]):
            with self.subTest(command[0]):
                self.fails(2, "key-table entry is not configured", "--keys", keys, command[0],
                           self.path("accounts.enc"), *command[1:])
        self.assertEqual(self.bytes_of("accounts.enc"), before)
        self.assertEqual(self.ok("--keys", keys, "cat", self.path("settings.ini")), self.bytes_of("settings.ini"))

    def test_an_edit_of_a_file_deciphered_into_binary_data_is_refused(self):
        """Saved back, the file would keep its old bytes with an enciphered tail."""
        keys = self.path("other.keys")
        with open(keys, "wb") as f:
            f.write(b"PassphraseSC=another one\nPassphraseC=x\nPassphraseT=y\nPassphraseOther=z\n")
        with open(self.path("latin.ini"), "wb") as f:
            f.write(b"[Caf\xe9]\r\nName=Chez Ren\xe9e, Montr\xe9al\r\n")  # no header, a high byte early
        cases = [(["--keys", keys], "accounts.enc"), ([], "latin.ini")]
        for options, name in cases:
            with self.subTest(name):
                before = self.bytes_of(name)
                self.fails(2, "not edited: it deciphers to binary data", *options, "set", self.path(name), "S", "k", "v")
                self.fails(2, "not edited", *options, "delete", self.path(name), "S")
                self.assertEqual(self.bytes_of(name), before)

    def test_the_example_is_what_the_script_makes(self):
        os.mkdir(self.path("remade"))
        script = os.path.join(EXAMPLES, "make-enciphered.sh")
        subprocess.run(["bash", script, program_for_scripts(self.dir), self.path("remade/accounts.enc")], check=True,
                       timeout=120)
        # Same text under the same key-table entry: the same bytes.
        self.assertEqual(self.bytes_of("remade/accounts.enc"), self.bytes_of("accounts.enc"))


class ErrorsTest(ProfileTest):
    READ_COMMANDS = [["cat"], ["info"], ["sections"], ["keys", "S"], ["get", "S", "k"], ["export", "--json"]]

    def test_a_missing_file_is_reported_and_not_created(self):
        missing = self.path("missing.ini")
        for command in self.READ_COMMANDS + [["set", "S", "k", "v"], ["delete", "S"]]:
            with self.subTest(command[0]):
                args = [command[0], missing, *command[1:]]
                self.fails(1, f"{missing}: no such file", *args)
                self.assertFalse(os.path.exists(missing))

    def test_what_the_module_cannot_take_as_a_profile(self):
        deep = os.path.join(self.dir, *["d" * 60] * 5)
        os.makedirs(deep)
        shutil.copy(self.path("settings.ini"), deep)
        long_path = os.path.join(deep, "settings.ini")
        self.fails(2, f"{self.dir}: is a folder", "cat", self.dir)
        if not EMULATOR:  # a POSIX device file
            self.fails(2, "/dev/null: is not a regular file", "cat", "/dev/null")
        self.fails(2, "path too long for the module (259 characters at most)", "cat", long_path)

    def test_missing_section_or_key(self):
        viewer = self.path("viewer.ini")
        self.fails(1, "no section [Nowhere]", "keys", viewer, "Nowhere")
        self.fails(1, "no section [Nowhere]", "get", viewer, "Nowhere", "Steps")
        self.fails(1, f"{viewer}: no key [Zoom] Width", "get", viewer, "Zoom", "Width", "--as", "int")

    def test_usage_errors(self):
        cases = [
            ([], "subcommand"),
            (["frobnicate", "x"], "profilectl: unknown command 'frobnicate'; run 'profilectl --help'"),
            (["--keys", self.path("settings.ini"), "frobnicate"], "unknown command 'frobnicate'"),
            (["export", "x", "--json", "--format", "ini"], "excludes"),
            (["export", "x", "--format", "yaml"], "yaml"),
            (["merge", "x"], "SOURCE"),
            (["merge", "x", "-", "--format", "yaml"], "yaml"),
            (["delete", "x", "S", "--create"], "--create"),
            (["get", "x", "S"], "KEY"),
            (["get", "x", "S", "k", "--as", "float"], "float"),
            (["set", "x", "S", "k", "1", "--as", "color"], "color"),
            (["export", "x"], "--json"),
            (["--keys", self.path("no.keys"), "cat", "x"], "no.keys"),
            (["--module", self.path("none.so"), "cat", self.path("viewer.ini")], "none.so: cannot load the module"),
        ]
        for args, message in cases:
            with self.subTest(args):
                self.fails(2, message, *args)
        self.fails(2, "not a profile-handler module", "--module", self._shared_library_without_exports(), "cat",
                   self.path("viewer.ini"))

    def _shared_library_without_exports(self):
        """Any shared library the loader accepts that is not the module."""
        if EMULATOR:
            return "kernel32.dll"
        for candidate in ("/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                          "/lib/aarch64-linux-gnu/libm.so.6", "/usr/lib/aarch64-linux-gnu/libm.so.6"):
            if os.path.exists(candidate):
                return candidate
        self.skipTest("no libm found")

    def test_the_module_is_found_beside_profilectl_or_where_given(self):
        module = os.path.join(os.path.dirname(PROFILECTL), MODULE_FILE)
        elsewhere = os.path.join(self.dir, "copy" + os.path.splitext(MODULE_FILE)[1])
        shutil.copy(module, elsewhere)
        self.assertEqual(self.ok("--module", elsewhere, "sections", self.path("settings.ini")), b"Window\nColors\n")

    def test_help_on_every_command_and_version(self):
        for command in ["cat", "info", "sections", "keys", "get", "set", "delete", "export", "merge"]:
            with self.subTest(command):
                out = self.ok(command, "--help")
                self.assertIn(b"Exit codes: 0 success; 1 file, section or key not found; 2 usage", out)
                self.assertIn(b"3 the file does not read as a profile", out)
        self.assertRegex(self.ok("--version").decode(), r"^profilectl \d+\.\d+\.\d+\n$")

    @posix_only("the holder takes flock(2), which the POSIX file layer's share modes are made of")
    def test_a_file_held_by_another_process(self):
        path = self.path("viewer.ini")
        before = self.bytes_of("viewer.ini")
        with open(path, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            self.fails(2, f"{path}: cannot be opened: in use by another process", "cat", path)
            self.fails(2, "in use by another process", "set", path, "Zoom", "Steps", "1")
        self.assertEqual(self.bytes_of("viewer.ini"), before)

    def test_a_read_leaves_a_read_only_file_read_only(self):
        path = self.path("viewer.ini")
        os.chmod(path, 0o444)
        self.ok("cat", path)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o444)

    def test_a_file_too_large_for_the_module_is_refused_by_its_size(self):
        """Files of 4 GiB - 1 bytes or more are refused before they are read:
        sparse files here, which would take seconds and gigabytes to read."""
        path = self.path("huge.ini")
        for size in (2**32 - 1, 2**32, 5 * 2**30):
            with open(path, "wb") as f:
                f.truncate(size)
            for command in (["cat"], ["info"], ["get", "S", "k"], ["set", "S", "k", "v"]):
                with self.subTest(size=size, command=command[0]):
                    actual, out, err = run(command[0], path, *command[1:], timeout=20)
                    self.assertEqual((actual, out), (2, b""), err)
                    self.assertEqual(err, f"profilectl: {path}: too large: the module loads files of at most "
                                          "4294967294 bytes (4 GiB - 2)\n")
                    self.assertEqual(os.path.getsize(path), size)

    def test_output_that_cannot_be_written_is_an_error(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        with open("/dev/full", "wb") as full:
            done = subprocess.run(command_line("cat", self.path("viewer.ini")), stdout=full, stderr=subprocess.PIPE,
                                  env=environment(), timeout=60)
        self.assertEqual((done.returncode, done.stderr),
                         (2, f"profilectl: cannot write the output: {system_text('ENOSPC')}\n".encode()))


class LockingTest(ProfileTest):
    """Commands on one profile from several processes at once."""

    def ok_while_held_for_a_moment(self, lock, held, *args):
        """Runs the command while `held` stays locked for 0.3 s more."""
        release = threading.Timer(0.3, lock, (held, fcntl.LOCK_UN))
        release.start()
        try:
            self.ok(*args)
        finally:
            release.join()

    def test_concurrent_edits_all_land(self):
        path = self.path("settings.ini")
        edits = [start("set", path, "S", f"key{i}", str(i), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for i in range(30)]
        results = [(edit.wait(timeout=60), edit.stdout.read(), edit.stderr.read()) for edit in edits]
        for edit in edits:
            edit.stdout.close()
            edit.stderr.close()
        self.assertEqual(results, [(0, b"", b"")] * 30)
        exported = json.loads(self.ok("export", path, "--json"))
        self.assertEqual(exported["S"], {f"key{i}": str(i) for i in reversed(range(30))})
        self.assertEqual(exported["Window"]["Top"], "80")  # the rest of the file kept

    def test_reads_beside_edits_always_succeed(self):
        path = self.path("viewer.ini")
        failures = []

        def edit():
            for i in range(100):
                code, _, err = run("set", path, "Zoom", f"k{i % 10}", str(i))
                if code != 0:
                    failures.append(err)

        editor = threading.Thread(target=edit)
        editor.start()
        try:
            reads = [run("get", path, "General", "Language") for _ in range(150)]
        finally:
            editor.join()
        self.assertEqual([r for r in reads if r != (0, b"en\n", "")], [])
        self.assertEqual(failures, [])

    def test_concurrent_reads_leave_a_read_only_file_read_only(self):
        """Each read's load makes the file writable for a moment; another read
        must not take that for the bits the file had."""
        path = self.path("big.ini")
        with open(path, "wb") as f:
            f.write(b"[S]\r\n" + b"".join(b"key%d=value %d\r\n" % (i, i) for i in range(50000)))
        for _ in range(3):
            os.chmod(path, 0o444)
            reads = [start("get", path, "S", "key49999", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                     for _ in range(20)]
            results = [read.communicate(timeout=60) + (read.returncode,) for read in reads]
            self.assertEqual(results, [(b"value 49999\n", b"", 0)] * 20)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o444)

    @posix_only("the other holder is a record lock of this script's, which profilectl's lock is made of")
    def test_a_command_waits_for_a_lock_that_another_releases(self):
        path = self.path("settings.ini")
        with open(path, "rb+") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            self.ok_while_held_for_a_moment(fcntl.lockf, held, "set", path, "Window", "Top", "95")
        self.assertEqual(self.lines("get", path, "Window", "Top"), ["95"])

    @posix_only("the holder takes flock(2), which the POSIX file layer's share modes are made of")
    def test_a_command_waits_for_a_file_that_another_holder_releases(self):
        """A host holding the file (as the module's own opens do) for a moment
        makes the module's Open and Save fail; profilectl tries again."""
        path = self.path("settings.ini")
        with open(path, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            self.ok_while_held_for_a_moment(fcntl.flock, held, "set", path, "Window", "Top", "95")
        self.assertEqual(self.lines("get", path, "Window", "Top"), ["95"])

    @posix_only("the other holder is a record lock of this script's, which profilectl's lock is made of")
    def test_a_lock_held_too_long_fails_the_command_and_keeps_the_file(self):
        path = self.path("settings.ini")
        before = self.bytes_of("settings.ini")
        with open(path, "rb+") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)  # a record lock, which profilectl's own lock meets
            self.fails(2, f"{path}: cannot be opened: in use by another process (still held after 5 seconds)",
                       "set", path, "Window", "Top", "95")
        self.assertEqual(self.bytes_of("settings.ini"), before)


class InterruptionTest(ProfileTest):
    """A read that does not end normally still leaves a read-only file read-only."""

    def setUp(self):
        super().setUp()
        self.big = self.path("big.ini")
        with open(self.big, "wb") as f:
            f.write(b"[S]\r\n" + b"".join(b"key%d=%s\r\n" % (i, b"v" * 100) for i in range(40000)))  # 4.5 MB
        os.chmod(self.big, 0o444)

    def mode(self):
        return stat.S_IMODE(os.stat(self.big).st_mode)

    def test_a_pipe_closed_early_ends_the_output(self):
        cat = start("cat", self.big, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(cat.stdout.read(5), b"[S]\r\n")
        cat.stdout.close()
        self.assertEqual((cat.wait(timeout=60), cat.stderr.read()), (0, b""))
        cat.stderr.close()
        self.assertEqual(self.mode(), 0o444)

    @posix_only("signals (Wine sends no console control event to a program without a console)")
    def test_a_signal_while_the_output_waits(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                cat = start("cat", self.big, stdout=subprocess.PIPE)
                self.assertEqual(cat.stdout.read(5), b"[S]\r\n")  # it writes, and the full pipe stops it
                cat.send_signal(sig)
                self.assertEqual(cat.wait(timeout=60), -sig)
                cat.stdout.close()
                self.assertEqual(self.mode(), 0o444)

    @posix_only("signals (Wine sends no console control event to a program without a console)")
    def test_a_signal_while_the_file_is_loaded(self):
        """The module's Open has made the file writable: the signal handler
        puts the bits back before the signal ends the program."""
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                cat = start("cat", self.big, stdout=subprocess.DEVNULL)
                while cat.poll() is None and self.mode() == 0o444:
                    pass
                cat.send_signal(sig)
                self.assertIn(cat.wait(timeout=60), (-sig, 0))  # 0: it was done before the signal came
                self.assertEqual(self.mode(), 0o444)

# Values that need care to be written back: each reads as the comment says.
TRICKY_TEXT = (
    b"[Values]\r\n"
    b"semi=a\\;b\r\n"  # a;b
    b"spaced=\"  two  \"\r\n"  # '  two  '
    b"quoted=\"\"inner\"\"\r\n"  # "inner"
    b"lone=\"\"\"\r\n"  # "
    b"shell=it's $HOME `id` \\\\;x ; a comment\r\n"  # it's $HOME `id` \;x
    b"empty=\r\n"
    b"[New Section]\r\n"
    b"1st=x\r\n"
)
TRICKY_VALUES = {
    "Values": {"semi": "a;b", "spaced": "  two  ", "quoted": '"inner"', "lone": '"',
               "shell": "it's $HOME `id` \\;x", "empty": ""},
    "New Section": {"1st": "x"},
}
# A limit of profilectl's own: the most it reads from standard input.
LONGEST_INPUT = 64 << 20


class ScratchFiles(ProfileTest):
    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def exported(self, path, *options):
        return json.loads(self.ok("export", path, "--json", *options))

    def warned(self, expected_warnings, *args, **kwargs):
        """Expects success with these warnings (substrings), one stderr line each."""
        code, out, err = run(*args, **kwargs)
        self.assertEqual(code, 0, (args, err))
        lines = err.splitlines()
        self.assertEqual(len(lines), len(expected_warnings), err)
        for line, expected in zip(lines, expected_warnings):
            self.assertTrue(line.startswith("profilectl: warning: "), line)
            self.assertIn(expected, line)
        return out


class StandardInputTest(ScratchFiles):
    def test_every_read_command_reads_standard_input(self):
        viewer = self.path("viewer.ini")
        commands = [["cat"], ["sections"], ["keys", "Window"], ["get", "Window", "Origin", "--as", "point"],
                    ["export", "--json"], ["export", "--format", "sh"], ["sections", "--json"]]
        for command in commands:
            with self.subTest(command):
                self.assertEqual(self.ok(command[0], "-", *command[1:], input=self.bytes_of("viewer.ini")),
                                 self.ok(command[0], viewer, *command[1:]))
        from_file = self.lines("info", viewer)
        code, out, err = run("info", "-", input=self.bytes_of("viewer.ini"))
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.decode().splitlines(), ["file:     standard input"] + from_file[1:])

    def test_standard_input_is_read_as_plain_text(self):
        """An enciphered file is deciphered by its name, which standard input lacks."""
        for command in (["cat"], ["sections"], ["get", "Login", "User"], ["export", "--json"]):
            with self.subTest(command[0]):
                self.fails(3, "standard input: does not read as a profile: it holds NUL or control bytes",
                           command[0], "-", *command[1:], input=self.bytes_of("accounts.enc"))
        self.assertIn(b'"readsAsText": false', self.ok("info", "-", "--json", input=self.bytes_of("accounts.enc")))

    def test_standard_input_is_bounded(self):
        self.assertEqual(self.lines("sections", "-", input=b"[S]\r\n" + b"k" * (LONGEST_INPUT - 5)), ["S"])
        before = self.bytes_of("settings.ini")
        for command in (["cat", "-"], ["merge", self.path("settings.ini"), "-"]):
            with self.subTest(command[0]):
                self.fails(2, "standard input: too large: profilectl reads at most 67108864 bytes (64 MiB) from it",
                           *command, input=b"[S]\r\n" + b"k" * (LONGEST_INPUT - 4))
        self.assertEqual(self.bytes_of("settings.ini"), before)

    def test_edits_refuse_standard_input(self):
        for command in (["set", "-", "S", "k", "v"], ["delete", "-", "S"], ["merge", "-", self.path("viewer.ini")]):
            with self.subTest(command[0]):
                self.fails(2, "standard input cannot be edited: name a file (./- for a file named '-')", *command,
                           input=self.bytes_of("settings.ini"))


class FormatsTest(ScratchFiles):
    def test_json_is_laid_out_as_indented_json(self):
        for name in ("viewer.ini", "accounts.enc", "tricky.ini", "empty.ini"):
            with self.subTest(name):
                self.write("tricky.ini", TRICKY_TEXT)
                self.write("empty.ini", b"")
                out = self.ok("export", self.path(name), "--format", "json").decode()
                self.assertEqual(out, json.dumps(json.loads(out), indent=2, ensure_ascii=False) + "\n")
                self.assertEqual(out.encode(), self.ok("export", self.path(name), "--json"))
        self.assertEqual(self.exported(self.write("tricky.ini", TRICKY_TEXT)), TRICKY_VALUES)

    def test_ini_reads_back_as_the_values_it_holds(self):
        for name in ("viewer.ini", "tricky.ini"):
            with self.subTest(name):
                self.write("tricky.ini", TRICKY_TEXT)
                self.write("copy.ini", self.ok("export", self.path(name), "--format", "ini"))
                self.assertEqual(self.exported(self.path("copy.ini")), self.exported(self.path(name)))
        self.assertEqual(self.bytes_of("copy.ini"),
                         b'[Values]\nsemi=a\\;b\nspaced="  two  "\nquoted=""inner""\nlone="""\n'
                         b"shell=it's $HOME `id` \\\\;x\nempty=\n\n[New Section]\n1st=x\n")

    def test_sh_assignments_hold_the_values_when_sourced(self):
        self.write("tricky.ini", TRICKY_TEXT)
        out = self.ok("export", self.path("tricky.ini"), "--format", "sh")
        self.assertEqual(out.splitlines()[0], b"Values_semi='a;b'")
        self.write("tricky.sh", out)
        names = ["Values_semi", "Values_spaced", "Values_quoted", "Values_lone", "Values_shell", "Values_empty",
                 "New_Section_1st"]
        printed = subprocess.run(["sh", "-c", '. "$1"; shift; for n; do eval "printf \'%s|\\n\' \\"\\$$n\\""; done',
                                  "sh", self.path("tricky.sh"), *names], capture_output=True, check=True, timeout=60)
        values = [v for section in TRICKY_VALUES.values() for v in section.values()]
        self.assertEqual(printed.stdout.decode().splitlines(), [v + "|" for v in values])

    def test_sh_names(self):
        self.write("names.ini", b"[2nd.part]\r\nk-1=a\r\n[a b]\r\nk=b\r\n[a_b]\r\nk=c\r\n[]\r\nk=d\r\n")
        out = self.warned(["[a_b] k: left out: its shell name a_b_k is taken by an earlier key"],
                          "export", self.path("names.ini"), "--format", "sh")
        self.assertEqual(out, b"_2nd_part_k_1='a'\na_b_k='b'\n_k='d'\n")

    def test_lines(self):
        self.write("tricky.ini", TRICKY_TEXT)
        self.assertEqual(self.lines("export", self.path("tricky.ini"), "--format", "lines"),
                         ["[Values] semi=a;b", "[Values] spaced=  two  ", '[Values] quoted="inner"', '[Values] lone="',
                          "[Values] shell=it's $HOME `id` \\;x", "[Values] empty=", "[New Section] 1st=x"])

    def test_a_key_without_a_value_to_deliver(self):
        """A key longer than lookups match: null in JSON, left out elsewhere."""
        path = self.write("long.ini", b"[L]\r\n" + b"k" * 256 + b"=v\r\nshort=1\r\n")
        self.assertEqual(self.exported(path), {"L": {"k" * 256: None, "short": "1"}})
        for form, expected in (("ini", b"[L]\nshort=1\n"), ("sh", b"L_short='1'\n"), ("lines", b"[L] short=1\n")):
            with self.subTest(form):
                self.assertEqual(self.warned([f"[L] {'k' * 256}: left out: lookups return no value for it"],
                                             "export", path, "--format", form), expected)

    def test_output_goes_to_the_file(self):
        out = self.path("out.json")
        self.assertEqual(self.ok("export", self.path("viewer.ini"), "--json", "--output", out), b"")
        self.assertEqual(self.bytes_of("out.json"), self.ok("export", self.path("viewer.ini"), "--json"))
        self.ok("export", self.path("settings.ini"), "--format", "lines", "--output", out)  # emptied first
        self.assertEqual(self.bytes_of("out.json"), self.ok("export", self.path("settings.ini"), "--format", "lines"))
        self.assertEqual(self.ok("export", self.path("settings.ini"), "--json", "--output", "-"),
                         self.ok("export", self.path("settings.ini"), "--json"))

    def test_a_new_output_file_of_an_enciphered_profile_is_its_owners_alone(self):
        old_umask = os.umask(0o022)
        try:
            for source, name, mode in (("accounts.enc", "secret.sh", 0o600), ("settings.ini", "plain.sh", 0o644)):
                with self.subTest(source):
                    self.ok("export", self.path(source), "--format", "sh", "--output", self.path(name))
                    if not EMULATOR:  # Windows: an access list, checked by tests/windows/profilectl_system_test.cpp
                        self.assertEqual(stat.S_IMODE(os.stat(self.path(name)).st_mode), mode)
        finally:
            os.umask(old_umask)

    def test_output_errors(self):
        missing_output = self.path("never.json")
        self.fails(1, "no such file", "export", self.path("missing.ini"), "--json", "--output", missing_output)
        self.assertFalse(os.path.exists(missing_output))  # the profile is read first
        self.fails(2, f"{self.dir}/nowhere/out.json: cannot be written: {system_text('ENOENT')}",
                   "export", self.path("settings.ini"), "--json", "--output", self.path("nowhere/out.json"))
        if os.path.exists("/dev/full"):
            self.fails(2, f"/dev/full: cannot be written: {system_text('ENOSPC')}",
                       "export", self.path("settings.ini"), "--json", "--output", "/dev/full")

    def test_info_sections_and_keys_as_json(self):
        info = json.loads(self.ok("info", self.path("accounts.enc"), "--json"))
        self.assertEqual(info, {"file": self.path("accounts.enc"), "size": len(ACCOUNTS_TEXT), "stored": "enciphered",
                                "keyTableEntry": "PassphraseSC", "readsAsText": True, "sections": 2})
        self.assertEqual(list(info), ["file", "size", "stored", "keyTableEntry", "readsAsText", "sections"])
        info = json.loads(self.ok("info", self.path("viewer.ini"), "--json"))
        self.assertEqual((info["stored"], info["keyTableEntry"]), ("plain-with-header", None))
        self.write("odd.ini", PLAIN_HEADER + b"[A]\r\nk=1\r\n[a]\r\n[Caf\xe9]\r\nna\xefve=1\r\n")
        self.assertEqual(json.loads(self.ok("sections", self.path("odd.ini"), "--json")), ["A", "a", "Caf\u00e9"])
        if not EMULATOR:  # Wine hands a Windows program only the arguments that are UTF-8
            self.assertEqual(json.loads(self.ok("keys", self.path("odd.ini"), "Caf\xe9".encode("latin-1"), "--json")),
                             ["na\u00efve"])
        self.assertEqual(self.ok("sections", self.write("none.ini", b""), "--json"), b"[]\n")


class MergeTest(ScratchFiles):
    def test_json_values_of_each_kind(self):
        doc = self.write("doc.json", b'{"Window": {"Top": 95, "Ratio": 1.50, "Max": true, "Min": false, "Neg": -7},\n'
                                     b' "Fresh": {"one": "1", "two": "t\xc3\xa9", "three": "3"}}\n')
        before = self.bytes_of("settings.ini")
        self.assertEqual(self.ok("merge", self.path("settings.ini"), doc), b"")
        exported = self.exported(self.path("settings.ini"))
        # New keys go in above the section's lines, in the document's order; Top is overwritten where it stands.
        self.assertEqual(list(exported["Window"].items()),
                         [("Ratio", "1.50"), ("Max", "1"), ("Min", "0"), ("Neg", "-7"), ("Left", "120"), ("Top", "95"),
                          ("Size", "640,480")])
        self.assertEqual(list(exported["Fresh"].items()), [("one", "1"), ("two", "t\u00e9"), ("three", "3")])
        self.assertEqual(exported["Colors"], self.exported(self.write("before.ini", before))["Colors"])
        self.assertIn(b"\r\nTop=95\r\n", self.bytes_of("settings.ini"))

    def test_ini_values_read_back_as_they_read_in_the_document(self):
        self.ok("merge", self.path("settings.ini"), self.write("tricky.ini", TRICKY_TEXT))
        exported = self.exported(self.path("settings.ini"))
        self.assertEqual({name: exported[name] for name in TRICKY_VALUES}, TRICKY_VALUES)

    def test_of_several_items_for_one_key(self):
        """JSON: the last value, where the first stood. INI: what lookups see, the first."""
        path = self.write("target.ini", b"[S]\r\nx=0\r\n")
        self.ok("merge", path, "-", input=b'{"S": {"k": "1", "K": "2", "j": "3"}, "s": {"k": "4"}}')
        self.assertEqual(self.bytes_of("target.ini"), b"[S]\r\nk=4\r\nj=3\r\nx=0\r\n")
        path = self.write("target.ini", b"[S]\r\nx=0\r\n")
        self.ok("merge", path, "-", input=b"[S]\r\nk=1\r\nK=2\r\n[s]\r\nk=3\r\ny=4\r\n")
        self.assertEqual(self.bytes_of("target.ini"), b"[S]\r\nk=1\r\nx=0\r\n")

    def test_a_round_trip_through_export(self):
        for form in ("json", "ini"):
            with self.subTest(form):
                document = self.ok("export", self.path("viewer.ini"), "--format", form)
                copy = self.path(f"copy-{form}.ini")
                self.ok("merge", copy, "-", "--create", input=document)
                self.assertEqual(self.exported(copy), self.exported(self.path("viewer.ini")))

    def test_the_format_is_sniffed_or_given(self):
        path = self.path("settings.ini")
        self.ok("merge", path, "-", input=b' \r\n{"A": {"k": "json"}}')
        self.ok("merge", path, "-", input=b"\xef\xbb\xbf[B]\r\nk=ini\r\n")  # a byte-order mark is dropped
        self.ok("merge", path, "-", "--format", "json", input=b'\xef\xbb\xbf{"C": {"k": "json"}}')
        exported = self.exported(path)
        self.assertEqual((exported["A"], exported["B"], exported["C"]), ({"k": "json"}, {"k": "ini"}, {"k": "json"}))
        self.fails(2, "line 1 stands before the first section header", "merge", path, "-", "--format", "ini",
                   input=b'{"A": {"k": "json"}}')
        self.fails(2, "standard input: the document is an array, not an object of sections", "merge", path, "-",
                   "--format", "json", input=b'["S"]')

    def test_a_refused_document_writes_nothing(self):
        cases = [
            (b'{"S": {"k": 1', "malformed JSON: parse error at line 1, column 14"),
            (b'{"S": {"k": 1}} trailing', "malformed JSON"),
            (b'{"S": {"k": null}}', "[S] k: null is no value (strings, numbers and booleans are)"),
            (b'{"S": {"k": [1, 2]}}', "[S] k: an array is no value"),
            (b'{"S": {"k": {"x": "1"}}}', "[S] k: an object is no value"),
            (b'{"S": "v"}', "section [S] is a string, not an object of keys"),
            (b'{"S": {"ok": "1", "bad": "a\\rb"}}', "[S] bad: the value holds a line break"),
            (b'{"S": {"k;": "v"}}', "[S] k;: the key holds '=' or ';'"),
            (b'{"S]": {"k": "v"}}', "[S]] k: the section name holds ']'"),
            (b'{"S": {" k": "v"}}', "[S]  k: the key begins or ends with a space"),
            (b'{"S": {"k": "a\\u0000b"}}', "[S] k: it holds a NUL byte"),
            (b'{"S": {"k": "' + b"x" * 2048 + b'"}}', "[S] k: the value is longer than 2047 characters"),
            (b'{"S": {"k": "' + b";" * 1024 + b'"}}', "[S] k: the value is longer than 2047"),  # written as \; each
            (b"k=1\r\n[S]\r\nx=2\r\n", "line 1 stands before the first section header"),
            (b"; note\r\n\r\n  k=1\r\n[S]\r\n", "line 3 stands before the first section header"),
            (b"[S]\r\nk=" + b"x" * 2048 + b"\r\n", "[S] k: lookups return no value for it"),
            (b"[S]\r\nk=1\r\n\x00", "not a document: it holds NUL or control bytes"),
            (self.bytes_of("accounts.enc"), "not a document: it holds NUL or control bytes"),
        ]
        for document, message in cases:
            with self.subTest(message):
                before = self.bytes_of("settings.ini")
                self.fails(2, f"standard input: {message}", "merge", self.path("settings.ini"), "-", input=document)
                self.assertEqual(self.bytes_of("settings.ini"), before)
                self.fails(2, message, "merge", self.path("new.ini"), "-", "--create", input=document)
                self.assertFalse(os.path.exists(self.path("new.ini")))

    def test_the_document_and_the_profile_must_be_there(self):
        doc = self.write("doc.json", b'{"S": {"k": "v"}}')
        self.fails(1, f"{self.path('missing.ini')}: no such file", "merge", self.path("missing.ini"), doc)
        self.assertFalse(os.path.exists(self.path("missing.ini")))
        self.fails(1, f"{self.path('none.json')}: no such file", "merge", self.path("settings.ini"),
                   self.path("none.json"))
        self.fails(2, f"{self.dir}: cannot be read: {system_text('EISDIR')}", "merge", self.path("settings.ini"),
                   self.dir)
        self.ok("merge", self.path("missing.ini"), doc, "--create")
        self.assertEqual(self.lines("get", self.path("missing.ini"), "S", "k"), ["v"])


class DryRunAndDiffTest(ScratchFiles):
    def setUp(self):
        super().setUp()
        if shutil.which("patch") is None:
            self.skipTest("no patch")

    def patched(self, name, diff):
        """The bytes of a copy of the file named `name` once patch has applied `diff`."""
        copy = self.path("patched")
        shutil.copy(self.path(name), copy)
        subprocess.run(["patch", "-s", "--no-backup-if-mismatch", copy], input=diff, check=True, timeout=60,
                       capture_output=True)
        with open(copy, "rb") as f:
            return f.read()

    def test_a_dry_run_shows_the_edit_that_a_real_one_saves(self):
        self.write("unended.ini", b"[S]\r\nk=1\r\n[T]\r\nlast=1")  # the last line ends in no line break
        doc = self.write("doc.json", b'{"Window": {"Placement": "0,0,10,10", "Mode": "full"}, "Colors": {"Text": "0"}}')
        edits = [
            ("viewer.ini", ["set", "Window", "Origin", "5,5", "--as", "point"]),
            ("viewer.ini", ["set", "Zoom", "Default", "100"]),
            ("viewer.ini", ["set", "Fresh", "Key", "v"]),
            ("viewer.ini", ["delete", "Window", "Origin"]),
            ("viewer.ini", ["delete", "Recent"]),
            ("viewer.ini", ["merge", doc]),
            ("unended.ini", ["set", "T", "last", "22"]),
            ("unended.ini", ["delete", "T"]),
            ("unended.ini", ["set", "S", "k", "2"]),
        ]
        for name, (command, *args) in edits:
            with self.subTest(name=name, edit=[command, *args]):
                path = self.path(name)
                before = self.bytes_of(name)
                diff = self.ok(command, path, *args, "--dry-run", "--diff")
                self.assertTrue(diff.startswith(f"--- {path}\n+++ {path}\n@@ -".encode()), diff)
                self.assertEqual(self.bytes_of(name), before)
                self.assertEqual(self.ok(command, path, *args, "--dry-run"), b"")
                self.assertEqual(self.bytes_of(name), before)
                expected = self.patched(name, diff)
                self.assertEqual(self.ok(command, path, *args, "--diff"), diff)
                self.assertEqual(self.bytes_of(name), expected)
                self.write(name, before)

    def test_hunks_hold_three_lines_of_context(self):
        path = self.write("many.ini", b"[S]\n" + b"".join(b"k%d=%d\n" % (i, i) for i in range(60)))
        # Key k<i> stands on line i + 2: lines 12, 20 and 26 change, 7 lines apart and then 5.
        doc = json.dumps({"S": {"k10": "x", "k18": "x", "k24": "x"}}).encode()
        diff = self.ok("merge", path, "-", "--dry-run", "--diff", input=doc)
        self.assertEqual([line for line in diff.decode().splitlines() if line.startswith("@@")],
                         ["@@ -9,7 +9,7 @@", "@@ -17,13 +17,13 @@"])
        self.assertEqual(self.patched("many.ini", diff),  # a shorter value leaves spaces
                         self.bytes_of("many.ini").replace(b"=10\n", b"=x \n").replace(b"=18\n", b"=x \n")
                         .replace(b"=24\n", b"=x \n"))

    def test_a_diff_too_long_to_search_still_applies(self):
        """Changes in every other line of 5,000: more than the search for a
        shortest diff takes on, so the stretch between is written whole."""
        path = self.write("many.ini", b"[S]\r\n" + b"".join(b"k%d=%d\r\n" % (i, i) for i in range(5000)))
        doc = json.dumps({"S": {f"k{i}": "x" for i in range(100, 4900, 2)}}).encode()
        diff = self.ok("merge", path, "-", "--dry-run", "--diff", input=doc)
        expected = self.patched("many.ini", diff)
        self.ok("merge", path, "-", input=doc)
        self.assertEqual(self.bytes_of("many.ini"), expected)

    def test_an_enciphered_file_shows_its_text(self):
        before = self.bytes_of("accounts.enc")
        diff = self.ok("set", self.path("accounts.enc"), "Login", "User", "alice", "--dry-run", "--diff")
        self.assertIn(b"\n-User=jdoe\r\n+User=alice\r\n", diff)
        self.assertEqual(self.bytes_of("accounts.enc"), before)

    def test_a_dry_run_fails_as_the_edit_would(self):
        before = self.bytes_of("viewer.ini")
        self.fails(1, "no key [Window] Width", "delete", self.path("viewer.ini"), "Window", "Width", "--dry-run",
                   "--diff")
        self.fails(2, "not an integer", "set", self.path("viewer.ini"), "S", "k", "x", "--as", "int", "--dry-run")
        self.fails(1, "no such file", "set", self.path("missing.ini"), "S", "k", "v", "--dry-run")
        self.assertEqual(self.bytes_of("viewer.ini"), before)
        self.assertEqual(self.ok("set", self.path("viewer.ini"), "General", "Language", "en", "--diff"), b"")

    def test_a_dry_run_creates_nothing(self):
        missing = self.path("new.ini")
        diff = self.ok("set", missing, "S", "k", "v", "--create", "--dry-run", "--diff")
        self.assertEqual(diff, f"--- {missing}\n+++ {missing}\n@@ -0,0 +1,3 @@\n+\r\n+[S]\r\n+k=v\r\n".encode())
        self.assertFalse(os.path.exists(missing))
        self.ok("set", missing, "S", "k", "v", "--create")
        self.assertEqual(self.bytes_of("new.ini"), b"\r\n[S]\r\nk=v\r\n")
        self.fails(2, "cannot be created: its folder is missing", "set", self.path("no/new.ini"), "S", "k", "v",
                   "--create", "--dry-run")


class CreatingTest(ScratchFiles):
    def test_set_and_merge_create_a_missing_file(self):
        old_mask = os.umask(0o027)
        try:
            self.ok("set", self.path("new.ini"), "S", "k", "v", "--create")
            self.ok("merge", self.path("merged.ini"), "-", "--create", input=b'{"S": {"k": "v"}}')
        finally:
            os.umask(old_mask)
        for name in ("new.ini", "merged.ini"):
            with self.subTest(name):
                self.assertEqual(self.bytes_of(name), b"\r\n[S]\r\nk=v\r\n")
                if not EMULATOR:  # Windows: the folder's inherited access, no umask
                    self.assertEqual(stat.S_IMODE(os.stat(self.path(name)).st_mode), 0o640)
        self.ok("set", self.path("new.ini"), "S", "j", "w", "--create")  # there now: an edit as any
        self.assertEqual(self.bytes_of("new.ini"), b"\r\n[S]\r\nj=w\r\nk=v\r\n")

    def test_a_created_file_named_for_encipherment_is_enciphered(self):
        self.ok("set", self.path("vault.enc"), "Vault", "Code", "4711", "--create")
        self.assertIn(b"stored:   enciphered (key-table entry PassphraseC)", self.ok("info", self.path("vault.enc")))
        self.assertNotIn(b"Vault", self.bytes_of("vault.enc"))
        self.assertEqual(self.lines("get", self.path("vault.enc"), "Vault", "Code"), ["4711"])

    def test_what_is_not_created(self):
        if not EMULATOR:  # a POSIX symbolic link, which Windows programs under Wine see through
            target = self.path("elsewhere.ini")
            os.symlink(target, self.path("link.ini"))
            self.fails(2, "link.ini: not created: it is a symbolic link to nothing", "set", self.path("link.ini"), "S",
                       "k", "v", "--create")
            self.assertFalse(os.path.exists(target))
        self.fails(2, "cannot be created: No such file or directory", "set", self.path("no/such/folder.ini"), "S", "k",
                   "v", "--create")
        self.fails(2, "cannot set [S] k: the value holds a line break", "set", self.path("bad.ini"), "S", "k", "a\nb",
                   "--create")
        self.assertFalse(os.path.exists(self.path("bad.ini")))  # the value is refused first


class MisreadTest(ScratchFiles):
    """Files that the module deciphers into binary data: by their name, or
    taken for enciphered by their first bytes."""
    MISREAD = [
        (".coveragerc", b"[run]\nbranch = True\n",
         "its name ends in 'c', so the module deciphered it (key-table entry PassphraseC) into binary data"),
        ("bom.ini", b"\xef\xbb\xbf[run]\r\nbranch=True\r\nname=a longer line\r\n", "a byte of 0x80 or more among "
         "its first 32 (a UTF-8 byte-order mark or letter, say) made the module take it for enciphered"),
        ("utf8.ini", b"[run]\r\nbranch=Ren\xc3\xa9e, Montr\xc3\xa9al\r\n", "a byte of 0x80 or more among its first 32"),
    ]
    READS = [["cat"], ["sections"], ["keys", "run"], ["get", "run", "branch"], ["export", "--json"],
             ["export", "--format", "sh"], ["sections", "--json"]]

    def test_a_read_tells_and_exits_3(self):
        for name, text, message in self.MISREAD:
            path = self.write(name, text)
            for command in self.READS:
                with self.subTest(name=name, command=command):
                    self.fails(3, f"{path}: does not read as a profile: {message}", command[0], path, *command[1:])
            self.assertIn(b"deciphers to binary data", self.ok("info", path))
            self.fails(2, "not edited: it deciphers to binary data", "set", path, "run", "branch", "False")
            self.assertEqual(self.bytes_of(name), text)

    def test_the_header_line_keeps_such_a_file_plain(self):
        for name, text, _ in self.MISREAD:
            with self.subTest(name):
                path = self.write(name, PLAIN_HEADER + text)
                self.assertIn(b"stored:   plain, with header line", self.ok("info", path))
                self.assertEqual(self.ok("cat", path), PLAIN_HEADER + text)


class WarningsTest(ScratchFiles):
    def test_another_line_of_the_key_is_warned_of(self):
        cases = [
            (b"[S]\r\nk = old\r\n", b"[S]\r\nk=new\r\nk = old\r\n"),  # not the line set finds
            (b"[S]\r\nk=old\r\nK=older\r\n", b"[S]\r\nk=new\r\nK=older\r\n"),  # a second line of the key
        ]
        for text, after in cases:
            with self.subTest(text):
                path = self.write("dup.ini", text)
                self.warned([f"{path}: [S] k: another line of this key stays in the section"], "set", path, "S",
                            "k", "new")
                self.assertEqual(self.bytes_of("dup.ini"), after)
                self.assertEqual(self.lines("get", path, "S", "k"), ["new"])
                path = self.write("dup.ini", text)
                self.warned(["[S] k: another line of this key stays"], "merge", path, "-",
                            input=b'{"S": {"k": "new", "j": "1"}}')
                path = self.write("dup.ini", text)
                self.warned(["[S] k: another line"], "set", path, "S", "k", "new", "--dry-run")
                self.assertEqual(self.bytes_of("dup.ini"), text)

    def test_an_edit_that_would_not_read_back_is_refused(self):
        """SetString meets "k=" behind a space above the key's own line."""
        for text in (b"[S]\r\n; old k=1\r\nk=1\r\n", b"[S]\r\nx=a k=1\r\nk=1\r\n"):
            with self.subTest(text):
                path = self.write("trap.ini", text)
                for command in (["set", path, "S", "k", "2"], ["merge", path, "-"]):
                    self.fails(2, f"{path}: not saved: [S] k would read back as '1', not as '2'", *command,
                               input=b'{"S": {"k": 2}}')
                self.assertEqual(self.bytes_of("trap.ini"), text)


class ScriptTest(ProfileTest):
    """What a script author would write: read a value, merge a JSON file of
    settings into the enciphered example, export it for sh and source it."""
    SCRIPT = r"""
set -eu
profilectl=$1 profile=$2
host=$("$profilectl" get "$profile" Server Host)
cat >settings.json <<'END'
{"Server": {"Port": 995, "Secure": true}, "Login": {"User": "o'brien", "Folders": "Inbox; Sent"}}
END
"$profilectl" merge "$profile" settings.json
"$profilectl" export "$profile" --format sh --output accounts.sh
. ./accounts.sh
printf '%s\n' "$host" "$Server_Port" "$Server_Secure" "$Login_User" "$Login_Folders" "$Login_Password"
"""

    def test_a_script_reads_merges_and_sources(self):
        done = subprocess.run(["sh", "-c", self.SCRIPT, "sh", program_for_scripts(self.dir), self.path("accounts.enc")],
                              cwd=self.dir,
                              capture_output=True, env=environment(), timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout.decode().splitlines(),
                         ["mail.example.org", "995", "1", "o'brien", "Inbox; Sent", "correct horse battery staple"])
        self.assertNotIn(b"o'brien", self.bytes_of("accounts.enc"))
        self.assertIn(b"stored:   enciphered (key-table entry PassphraseSC)", self.ok("info", self.path("accounts.enc")))


def unprivileged_user():
    """A user that permissions bind: this one, or nobody (65534) when running
    as root; False when there is none to be had."""
    if os.geteuid() != 0:
        return None
    return 65534 if shutil.which("setpriv") is not None else False


@posix_only("runs profilectl as another user (setpriv), whom permission bits bind")
class PermissionsTest(ProfileTest):
    """Runs profilectl as a user that permissions bind. The build folder may
    be closed to that user, so it runs a copy of profilectl, the module and
    its key table, side by side in a scratch folder that all may read."""

    @classmethod
    def setUpClass(cls):
        cls.user = unprivileged_user()
        if cls.user is False:
            raise unittest.SkipTest("running as root, and no setpriv to run profilectl as another user")
        cls.program = PROFILECTL
        cls.bin = None
        if cls.user is None:
            return
        cls.bin = tempfile.mkdtemp(prefix="profilectl-bin-")
        os.chmod(cls.bin, 0o755)
        built = os.path.dirname(PROFILECTL)
        for name in (os.path.basename(PROFILECTL), "profile_handler.so", "profile_handler.keys"):
            shutil.copy(os.path.join(built, name), cls.bin)
            os.chmod(os.path.join(cls.bin, name), 0o755)
        cls.program = os.path.join(cls.bin, os.path.basename(PROFILECTL))
        probe = tempfile.mkdtemp(prefix="profilectl-probe-")
        try:
            os.chmod(probe, 0o755)
            shutil.copy(os.path.join(EXAMPLES, "settings.ini"), probe)
            os.chmod(os.path.join(probe, "settings.ini"), 0o644)
            code, _, err = run("sections", os.path.join(probe, "settings.ini"), user=cls.user, program=cls.program)
        finally:
            shutil.rmtree(probe)
        if code != 0:
            shutil.rmtree(cls.bin)
            raise unittest.SkipTest(f"user {cls.user} cannot run profilectl on a profile in the scratch folder "
                                    f"{os.path.dirname(cls.bin)} (is it closed to others?): {err.strip()}")

    @classmethod
    def tearDownClass(cls):
        if cls.bin is not None:
            shutil.rmtree(cls.bin)

    def setUp(self):
        super().setUp()
        self.as_user = {"user": self.user, "program": self.program}
        if self.user is not None:
            for name in os.listdir(self.dir):
                os.chown(self.path(name), self.user, self.user)

    def test_a_failed_save_leaves_the_file_as_it_was(self):
        before = self.bytes_of("accounts.enc")
        os.chmod(self.dir, 0o555)  # the file is writable, its folder takes no new file
        try:
            self.fails(2, f"{self.path('accounts.enc')}: cannot be saved: no permission to write in its folder",
                       "set", self.path("accounts.enc"), "Login", "User", "mallory", **self.as_user)
        finally:
            os.chmod(self.dir, 0o755)
        self.assertEqual(self.bytes_of("accounts.enc"), before)

    def test_an_edit_of_a_read_only_file_is_refused(self):
        path = self.path("settings.ini")
        os.chmod(path, 0o444)
        self.fails(2, f"{path}: no permission to write it", "set", path, "Window", "Top", "1", **self.as_user)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o444)


if __name__ == "__main__":
    unittest.main()
