#!/usr/bin/env python3
"""./run.sh as a user runs it, in the source tree: which options replace its C:, its help, what it
says after a usage error, the build it skips while nothing changed, and stop signals passed on to
dospc in a real terminal (a detached tmux session)."""
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN = os.path.join(ROOT, "run.sh")
TRANSCRIPT = os.path.join(ROOT, "build", "last-run.txt")
LIMIT = ["--time-limit", "600"]  # far beyond need, also on a busy host


def run(args, keys=""):
    return subprocess.run([RUN, *args], input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          cwd=ROOT, timeout=900)


def transcript():
    with open(TRANSCRIPT, encoding="utf-8") as f:
        return f.read()


class Options(unittest.TestCase):
    def test_only_a_drive_option_replaces_run_sh_drive_c(self):
        with tempfile.TemporaryDirectory() as c:
            # name, options, keys typed; what run.sh says first, and a line the programs showed
            cases = [
                # Too little room on run.sh's own C:, so nothing is written there.
                ("--free C=", ["--free", "C=1000000"], "\rexit\r",
                 "(A:\\ is build/tv4demo.img on this machine; the installer exited with status 1)",
                 "We are sorry, but your hard disk drive C"),
                ("--free c=", ["--free", "c=1000000"], "\rexit\r",
                 "(A:\\ is build/tv4demo.img on this machine; the installer exited with status 1)",
                 "We are sorry, but your hard disk drive C"),
                # An invalid letter leaves the installer at A:'s prompt; C: is then made current.
                ("--env C=1", ["--env", "C=1"], "bc:\rset\rexit\r",
                 "(C:\\ is drive_c on this machine; the installer exited with status 1)", "C=1"),
                ("a value that looks like an option", ["--unset", "--drive", "--env", "c=1"], "bc:\rexit\r",
                 "(C:\\ is drive_c on this machine; the installer exited with status 1)", "C:\\>exit"),
                ("--drive c=DIR", ["--drive", "c=" + c], "bc:\rexit\r",
                 f"(C:\\ is {c} on this machine; the installer exited with status 1)", "C:\\>exit"),
            ]
            for name, args, keys, said, shown in cases:
                with self.subTest(name):
                    r = run([*LIMIT, *args], keys)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stderr, "")
                    self.assertEqual(r.stdout.splitlines()[0], said)
                    self.assertIn(shown, transcript())

    def test_help_says_what_run_sh_does_then_gives_dospc_options(self):
        r = run(["--help"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("usage: ./run.sh [dospc options]\n"), r.stdout)
        self.assertIn("a --drive C=... of their own replaces ./drive_c", r.stdout)
        self.assertGreater(r.stdout.find("usage: dospc [options] PROGRAM"), r.stdout.find("usage: ./run.sh"))
        self.assertIn("--drive X=DIR", r.stdout)

    def test_a_usage_error_does_not_point_at_an_earlier_transcript(self):
        with open(TRANSCRIPT, "w") as f:
            f.write("an earlier run's transcript\n")
        r = run(["--no-such-option"])
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr, "dospc: unknown option --no-such-option (try --help)\n")
        self.assertEqual(r.stdout, "")
        self.assertFalse(os.path.exists(TRANSCRIPT))


class Build(unittest.TestCase):
    def test_the_build_runs_again_only_when_something_changed(self):
        log = os.path.join(ROOT, "build", "run-build.log")
        args, keys = [*LIMIT, "--free", "C=1000000"], "\rexit\r"

        def built(r):
            self.assertEqual(r.returncode, 1, r.stderr)
            return os.stat(log).st_mtime_ns

        first = built(run(args, keys))  # the build, or the stamp of an earlier one, is now current
        self.assertEqual(built(run(args, keys)), first, "nothing changed: no build")
        readme = os.path.join(ROOT, "README.md")
        times = os.stat(readme)
        try:
            os.utime(readme)  # a file of the tree is newer than the last build
            self.assertNotEqual(built(run(args, keys)), first, "a changed file: the build runs")
        finally:
            os.utime(readme, ns=(times.st_atime_ns, times.st_mtime_ns))


def children(pid, name):
    """The child processes of pid that run the program or script called name."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            kids = f.read().split()
    except OSError:
        return []
    found = []
    for kid in kids:
        try:
            with open(f"/proc/{kid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        # A script runs as its interpreter with the script's path after it.
        if any(os.path.basename(a.decode(errors="replace")) == name for a in argv[:2]):
            found.append(int(kid))
    return found


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class StopSignals(unittest.TestCase):
    def test_a_stop_signal_to_run_sh_reaches_dospc_in_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig.name), tempfile.TemporaryDirectory() as tmp:
                tmux = ["tmux", "-S", os.path.join(tmp, "tmux")]
                os.makedirs(os.path.join(tmp, "c"))
                command = (f"cd {shlex.quote(ROOT)} && ./run.sh --drive C={shlex.quote(tmp)}/c; "
                           'echo "[status $?]"; sleep 600')
                subprocess.run([*tmux, "-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "100", "-y", "30",
                                command], check=True)
                try:
                    def screen():
                        return subprocess.run([*tmux, "capture-pane", "-p", "-t", "t"], stdout=subprocess.PIPE,
                                              text=True).stdout

                    def wait_for(text):
                        deadline = time.monotonic() + 300  # a slow start allowed for
                        while text not in screen() and time.monotonic() < deadline:
                            time.sleep(0.05)
                        return screen()

                    self.assertIn("Exit the installation", wait_for("Exit the installation"))
                    shell = int(subprocess.run([*tmux, "display-message", "-p", "-t", "t", "#{pane_pid}"],
                                               stdout=subprocess.PIPE, text=True).stdout)
                    [runner] = children(shell, "run.sh")
                    [dospc] = children(runner, "dospc")
                    os.kill(runner, sig)
                    shown = wait_for("[status ")
                    self.assertIn(f"[status {128 + sig}]", shown)
                    self.assertIn(f"dospc: stopped by {sig.name}", shown)
                    self.assertIn("(A:\\ is build/tv4demo.img on this machine; the installer did not run to its end)",
                                  shown)
                    self.assertFalse(os.path.exists(f"/proc/{dospc}"), "dospc outlived run.sh")
                finally:
                    subprocess.run([*tmux, "kill-server"], stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    unittest.main(verbosity=2)
