"""What the oracle scripts share: counted checks, and the tools they run."""
import subprocess


class Checks:
    def __init__(self, script, env):
        self.script, self.env = script, env
        self.passed, self.failed = 0, 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print('FAIL: ' + what)
        return ok

    def run(self, args, check_rc=True, **kw):
        r = subprocess.run(args, capture_output=True, env=kw.pop('env', self.env), **kw)
        if check_rc and r.returncode != 0:
            raise SystemExit('%s: %s failed (%d): %s' %
                             (self.script, args, r.returncode, r.stderr.decode(errors='replace')))
        return r

    def end(self):
        """Prints the counts; the script's exit code."""
        print('%s: %d passed, %d failed' % (self.script, self.passed, self.failed))
        return 1 if self.failed else 0
