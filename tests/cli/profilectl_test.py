#!/usr/bin/env python3
"""End-to-end tests of profilectl: the built binary, the built module and the
shipped example profiles.

Run as: profilectl_test.py [TestCase ...] with the environment variables
PROFILECTL (the binary) and PROFILE_HANDLER_SOURCE_DIR (the source tree).
Every test works on copies of the examples in a scratch folder of its own.
"""
import fcntl
import json
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

PROFILECTL = os.environ["PROFILECTL"]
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
    command = [program, *args]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
    return command


def environment(env=None):
    environment = {k: v for k, v in os.environ.items() if k != "PROFILE_HANDLER_KEYS"}
    environment.update(env or {})
    return environment


def run(*args, env=None, user=None, program=PROFILECTL, timeout=60):
    """Runs profilectl; returns (exit code, stdout bytes, stderr text)."""
    done = subprocess.run(command_line(*args, user=user, program=program), capture_output=True,
                          env=environment(env), timeout=timeout)
    return done.returncode, done.stdout, done.stderr.decode("latin-1")


def start(*args, **popen_args):
    """Starts profilectl without waiting for it."""
    return subprocess.Popen(command_line(*args), env=environment(), **popen_args)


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

    def lines(self, *args):
        return self.ok(*args).decode("latin-1").splitlines()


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
        code, _, _ = run("get", self.path("vault.enc"), "Vault", "Code")
        self.assertEqual(code, 1)  # the module's own table deciphers it into other bytes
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
        subprocess.run(["bash", script, PROFILECTL, self.path("remade/accounts.enc")], check=True, timeout=120)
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
            (["frobnicate", "x"], "subcommand"),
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
        for candidate in ("/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                          "/lib/aarch64-linux-gnu/libm.so.6", "/usr/lib/aarch64-linux-gnu/libm.so.6"):
            if os.path.exists(candidate):
                return candidate
        self.skipTest("no libm found")

    def test_the_module_is_found_beside_profilectl_or_where_given(self):
        module = os.path.join(os.path.dirname(PROFILECTL), "profile_handler.so")
        elsewhere = os.path.join(self.dir, "copy.so")
        shutil.copy(module, elsewhere)
        self.assertEqual(self.ok("--module", elsewhere, "sections", self.path("settings.ini")), b"Window\nColors\n")

    def test_help_on_every_command_and_version(self):
        for command in ["cat", "info", "sections", "keys", "get", "set", "delete", "export"]:
            with self.subTest(command):
                out = self.ok(command, "--help")
                self.assertIn(b"Exit codes: 0 success; 1 file, section or key not found; 2 usage", out)
        self.assertRegex(self.ok("--version").decode(), r"^profilectl \d+\.\d+\.\d+\n$")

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
                         (2, b"profilectl: cannot write the output: No space left on device\n"))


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

    def test_a_command_waits_for_a_lock_that_another_releases(self):
        path = self.path("settings.ini")
        with open(path, "rb+") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            self.ok_while_held_for_a_moment(fcntl.lockf, held, "set", path, "Window", "Top", "95")
        self.assertEqual(self.lines("get", path, "Window", "Top"), ["95"])

    def test_a_command_waits_for_a_file_that_another_holder_releases(self):
        """A host holding the file (as the module's own opens do) for a moment
        makes the module's Open and Save fail; profilectl tries again."""
        path = self.path("settings.ini")
        with open(path, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            self.ok_while_held_for_a_moment(fcntl.flock, held, "set", path, "Window", "Top", "95")
        self.assertEqual(self.lines("get", path, "Window", "Top"), ["95"])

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

    def test_a_signal_while_the_output_waits(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                cat = start("cat", self.big, stdout=subprocess.PIPE)
                self.assertEqual(cat.stdout.read(5), b"[S]\r\n")  # it writes, and the full pipe stops it
                cat.send_signal(sig)
                self.assertEqual(cat.wait(timeout=60), -sig)
                cat.stdout.close()
                self.assertEqual(self.mode(), 0o444)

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


def unprivileged_user():
    """A user that permissions bind: this one, or nobody (65534) when running
    as root; False when there is none to be had."""
    if os.geteuid() != 0:
        return None
    return 65534 if shutil.which("setpriv") is not None else False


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
