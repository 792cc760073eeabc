#!/usr/bin/env python3
"""scripts/setup.sh: the mirror it takes from the system's apt sources (sample /etc/apt trees given
through TV4_APT_ETC and TV4_OS_RELEASE), what its own apt configuration has an index update fetch,
and the stamp that lets later runs return at once."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETUP = os.path.join(ROOT, "scripts", "setup.sh")

DEB822 = """\
Types: deb
URIs: http://10.0.0.5:3142/debian
Suites: bookworm
Components: main
Enabled: no

# The security archive is another suite.
Types: deb
URIs: http://10.0.0.5:3142/debian-security
Suites: bookworm-security
Components: main

types: deb deb-src
uris: http://proxy.lan:3142/debian http://second.lan/debian
suites: bookworm bookworm-updates
components: contrib main
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF
 -----END PGP PUBLIC KEY BLOCK-----
"""

ONE_LINE = """\
# deb http://commented.lan/debian bookworm main
deb-src http://mirror.lan/debian bookworm main
deb http://mirror.lan/debian-security bookworm-security main
deb http://mirror.lan/debian bookworm contrib
deb [ arch=amd64 signed-by=/usr/share/keyrings/local.gpg ] http://mirror.lan/debian bookworm contrib main # main
"""

# name, files of the apt tree, os-release text; then the mirror and the file that names it, or
# the texts the failure message must hold.
CASES = [
    ("deb822: the enabled stanza of the release, its first URI", {"sources.list.d/debian.sources": DEB822},
     "VERSION_CODENAME=bookworm\n", ("http://proxy.lan:3142/debian", "sources.list.d/debian.sources"), None),
    ("one-line entries with options and comments", {"sources.list": ONE_LINE},
     "ID=debian\nVERSION_CODENAME=bookworm\n", ("http://mirror.lan/debian", "sources.list"), None),
    ("sources.list first, then sources.list.d in apt's order",
     {"sources.list": "deb http://mirror.lan/debian bookworm contrib\n",
      "sources.list.d/b.list": "deb http://b.lan/debian bookworm main\n",
      "sources.list.d/a.sources": "Types: deb\nURIs: file:/srv/mirror/debian\nSuites: bookworm\nComponents: main\n",
      "sources.list.d/c.list.disabled": "deb http://c.lan/debian bookworm main\n"},
     'VERSION_CODENAME="bookworm"\n', ("file:/srv/mirror/debian", "sources.list.d/a.sources"), None),
    ("no entry of the release's main component: the files read are named",
     {"sources.list": "deb http://mirror.lan/debian trixie main\n",
      "sources.list.d/x.sources": "Types: deb\nURIs: http://x.lan/debian\nSuites: bookworm\nComponents: contrib\n"},
     "VERSION_CODENAME=bookworm\n", None,
     ["no apt source for bookworm's main component in", "/sources.list ", "/sources.list.d/x.sources"]),
    ("no release codename", {"sources.list": ONE_LINE}, "ID=debian\n", None,
     ["no release codename (VERSION_CODENAME) in", "/os-release"]),
    ("no sources at all", {}, "VERSION_CODENAME=bookworm\n", None, ["no apt sources in", "/sources.list.d/"]),
]


def setup(*args, env=None):
    return subprocess.run([SETUP, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          env=dict(os.environ, **(env or {})), timeout=600)


class Mirror(unittest.TestCase):
    def test_mirror_from_the_system_sources(self):
        for name, files, os_release, found, failure in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                etc = os.path.join(tmp, "apt")
                os.makedirs(os.path.join(etc, "sources.list.d"))
                for path, text in files.items():
                    with open(os.path.join(etc, path), "w") as f:
                        f.write(text)
                with open(os.path.join(tmp, "os-release"), "w") as f:
                    f.write(os_release)
                r = setup("--mirror", env={"TV4_APT_ETC": etc, "TV4_OS_RELEASE": os.path.join(tmp, "os-release")})
                if failure:
                    self.assertEqual(r.returncode, 1, r.stdout)
                    for text in failure:
                        self.assertIn(text, r.stderr)
                    continue
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.splitlines()
                mirror, source = found
                self.assertEqual(lines[0], f"{mirror} (from {os.path.join(etc, source)}); "
                                           "an update of Debian 13's index there fetches:")
                # The set-up's own apt configuration: Debian 13's release file and its main
                # component's package index, and nothing that the system's apt.conf.d may add
                # (apt-file's Contents, translations, DEP-11 metadata).
                fetched = [line.strip() for line in lines[1:]]
                self.assertIn(f"{mirror}/dists/trixie/InRelease", fetched)
                for uri in fetched:
                    self.assertRegex(uri, "^" + re.escape(f"{mirror}/dists/trixie/") +
                                     r"(InRelease|main/binary-[a-z0-9]+/Packages(\.[a-z0-9]+)?)$")


class Stamp(unittest.TestCase):
    """The stamp of the --tests set-up, the one test.sh leaves (the plain set-up also accepts it)."""
    stamp = os.path.join(ROOT, ".cache", "setup-tests.ok")

    def engine(self):
        with open(self.stamp) as f:
            return f.read().strip()

    def test_stamp_stands_until_the_script_or_the_engine_changes(self):
        self.assertEqual(setup("--tests").returncode, 0)
        engine = self.engine()
        self.assertTrue(engine == "system" or os.path.isfile(engine), engine)
        written = os.stat(self.stamp).st_mtime_ns
        self.assertEqual(setup("--tests").returncode, 0)
        self.assertEqual(os.stat(self.stamp).st_mtime_ns, written, "a current stamp: nothing ran again")

        # Older than setup.sh: the set-up runs again and stamps anew.
        older = os.stat(SETUP).st_mtime_ns - 10**9
        os.utime(self.stamp, ns=(older, older))
        self.assertEqual(setup("--tests").returncode, 0)
        self.assertGreater(os.stat(self.stamp).st_mtime_ns, older)

        # The CPU engine it found is gone: the set-up runs again and finds it.
        with open(self.stamp, "w") as f:
            f.write("/nonexistent/unicorn/2.1.1.ok\n")
        self.assertEqual(setup("--tests").returncode, 0)
        self.assertEqual(self.engine(), engine)


if __name__ == "__main__":
    unittest.main(verbosity=2)
