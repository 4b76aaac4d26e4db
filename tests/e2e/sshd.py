"""A private OpenSSH server for the end-to-end test, set up as the C++ test fixture
(tests/support/sshd_fixture.cpp) does: /usr/sbin/sshd on 127.0.0.1 at a free port with its own
config, host key, PidFile and log in a temp folder, never the machine's sshd. As root it uses the
fixture's password user (created once per machine, the password in a root-only file, under the
same lock), so both agree on the password."""
import fcntl
import os
import pathlib
import pwd
import secrets
import signal
import socket
import subprocess
import time

SSHD = "/usr/sbin/sshd"
PASSWORD_USER = "mkt_ssh"
STATE = pathlib.Path("/var/lib/mk-test-ssh")
_ALPHABET = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY3479"


class SshdError(RuntimeError):
    pass


def _user_exists(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


def password_user():
    """(user, password) of the password-login test user; created when missing."""
    if os.geteuid() != 0:
        raise SshdError("password login needs a test user, which only root can create")
    STATE.mkdir(mode=0o700, exist_ok=True)
    with open(STATE / "lock", "a+") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not _user_exists(PASSWORD_USER):
            subprocess.run(["useradd", "-m", "-s", "/bin/bash", PASSWORD_USER], check=True,
                           capture_output=True)
        pw_file = STATE / "password"
        password = pw_file.read_text() if pw_file.exists() else ""
        if not password:
            password = "".join(secrets.choice(_ALPHABET) for _ in range(18))
            subprocess.run(["chpasswd"], input=f"{PASSWORD_USER}:{password}\n", text=True, check=True,
                           capture_output=True)
            fd = os.open(pw_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "w") as out:
                out.write(password)
        return PASSWORD_USER, password


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _answers_ssh(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.settimeout(2)
            return s.recv(8).startswith(b"SSH-")
    except OSError:
        return False


def _children(pid):
    out = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == pid:
            out.append(int(entry.name))
    return out


def _descendants(pid):
    out, frontier = [], [pid]
    while frontier:
        for child in _children(frontier.pop()):
            out.append(child)
            frontier.append(child)
    return out


class Sshd:
    def __init__(self, folder):
        self.dir = pathlib.Path(folder)
        self.dir.mkdir(parents=True, exist_ok=True)
        os.chmod(self.dir, 0o755)  # the unprivileged test user reads files inside
        self.proc = None
        self.port = 0
        if not os.access(SSHD, os.X_OK):
            raise SshdError(f"{SSHD} is missing (install openssh-server)")
        self.user, self.password = password_user()
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # privilege-separation folder
        self.host_key = self.dir / "host_key_ed25519"
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", str(self.host_key)],
                       check=True, capture_output=True)
        (self.dir / "authorized_keys").write_text("")

    @property
    def host_key_text(self):
        """The public key as "alg base64"."""
        return " ".join(self.host_key.with_suffix(".pub").read_text().split()[:2])

    @property
    def fingerprint(self):
        """`ssh-keygen -lf <pub> -E sha256`'s "SHA256:..." text."""
        out = subprocess.run(["ssh-keygen", "-lf", str(self.host_key.with_suffix(".pub")), "-E", "sha256"],
                             check=True, capture_output=True, text=True).stdout
        return out.split()[1]

    @property
    def key_type(self):
        """The key type `ssh-keygen -lf <pub>` names at the end of its line ("ED25519")."""
        out = subprocess.run(["ssh-keygen", "-lf", str(self.host_key.with_suffix(".pub"))],
                             check=True, capture_output=True, text=True).stdout
        return out.split()[-1].strip("()")

    def _write_config(self):
        lines = [
            f"Port {self.port}", "ListenAddress 127.0.0.1", f"HostKey {self.host_key}",
            f"PidFile {self.dir / 'sshd.pid'}", f"AuthorizedKeysFile {self.dir / 'authorized_keys'}",
            f"AllowUsers {self.user}", "UsePAM no", "StrictModes no", "PubkeyAuthentication no",
            "PasswordAuthentication yes", "KbdInteractiveAuthentication no", "PermitRootLogin no",
            "X11Forwarding no", "PrintMotd no", "PrintLastLog no", "UseDNS no", "LogLevel VERBOSE",
            "Subsystem sftp internal-sftp",
        ]
        (self.dir / "sshd_config").write_text("\n".join(lines) + "\n")

    def start(self):
        # Another process may take the free port before sshd binds it: try a few.
        for _ in range(5):
            self.port = _free_port()
            self._write_config()
            with open(self.dir / "sshd.log", "ab") as log:
                self.proc = subprocess.Popen([SSHD, "-D", "-e", "-f", str(self.dir / "sshd_config")],
                                             stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            for _ in range(200):
                if self.proc.poll() is not None:
                    break
                if _answers_ssh(self.port):
                    return
                time.sleep(0.05)
            self.stop()
            if "Address already in use" not in self.log():
                raise SshdError("sshd did not start: " + self.log()[-2000:])
        raise SshdError("sshd found no free port")

    def log(self):
        path = self.dir / "sshd.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def sessions(self):
        """The sshd processes serving connections (children of the listener)."""
        return _children(self.proc.pid) if self.proc and self.proc.poll() is None else []

    def stop(self):
        if not self.proc:
            return
        below = _descendants(self.proc.pid)
        for pid in below + [self.proc.pid]:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            self.proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for pid in below:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc = None
