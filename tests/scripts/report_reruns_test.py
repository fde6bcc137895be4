#!/usr/bin/env python3
"""The rerun report on the log of a real CTest run: it names the tests that passed only on their
second run, with their first run's failure, and no other."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

REPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                      'report-reruns')


class ReportRerunsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix='reruns-')
        marks = os.path.join(cls.root, 'marks')
        os.makedirs(marks)
        # Each flaky test fails in its own way the first time it runs and passes the second.
        once = ('if [ -f {marks}/{name} ]; then echo second run; exit 0; fi; '
                'touch {marks}/{name}; {fail}')
        tests = {
            'flaky_exit': once.format(marks=marks, name='exit',
                                      fail='echo "step one"; echo "Expected: 3 Actual: 2"; exit 1'),
            'flaky_timeout': once.format(marks=marks, name='timeout',
                                         fail='echo "waiting for ever"; exec sleep 30'),
            'steady_pass': 'echo fine',
            'steady_fail': 'echo "broken both times"; exit 1',
        }
        with open(os.path.join(cls.root, 'CMakeLists.txt'), 'w') as fh:
            fh.write('cmake_minimum_required(VERSION 3.20)\nproject(reruns NONE)\n'
                     'enable_testing()\n')
            for name, script in tests.items():
                fh.write(f'add_test(NAME {name} COMMAND sh -c [=[{script}]=])\n')
            fh.write('set_tests_properties(flaky_timeout PROPERTIES TIMEOUT 2)\n')
        build = os.path.join(cls.root, 'build')
        subprocess.run(['cmake', '-S', cls.root, '-B', build], check=True, capture_output=True)
        subprocess.run(['ctest', '--repeat', 'until-pass:2', '-j', '4'], cwd=build,
                       capture_output=True)
        cls.log = os.path.join(build, 'Testing', 'Temporary', 'LastTest.log')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def report(self, *args):
        result = subprocess.run([sys.executable, REPORT, *args], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_names_each_test_that_passed_only_on_its_second_run_with_its_failure(self):
        out = self.report(self.log)
        self.assertIn('2 test(s) passed only on a second run', out)
        cases = {'flaky_exit': 'step one\nExpected: 3 Actual: 2',
                 'flaky_timeout': 'waiting for ever'}
        for name, failure in cases.items():
            with self.subTest(name):
                section = out.split(f'=== {name}: failed, then passed\n', 1)
                self.assertEqual(len(section), 2, out)
                self.assertEqual(section[1].split('\n===')[0].strip(), failure)

    def test_leaves_out_tests_that_passed_at_once_or_failed_both_runs(self):
        out = self.report(self.log)
        for name in ('steady_pass', 'steady_fail'):
            with self.subTest(name):
                self.assertNotIn(name, out)

    def test_keeps_the_last_lines_of_a_long_failure(self):
        out = self.report(self.log, '1')
        self.assertIn('Expected: 3 Actual: 2', out)
        self.assertNotIn('step one', out)

    def test_a_run_without_reruns_or_without_a_log_reports_nothing_wrong(self):
        quiet = os.path.join(self.root, 'quiet.log')
        with open(quiet, 'w') as fh:
            fh.write(textwrap.dedent('''\
                1/1 Testing: steady_pass
                "steady_pass" start time: Dec 17 09:36 UTC
                Output:
                ----------------------------------------------------------
                fine
                <end of output>
                Test time =   0.00 sec
                ----------------------------------------------------------
                Test Passed.
                '''))
        self.assertEqual(self.report(quiet), '')
        self.assertIn('no test log', self.report(os.path.join(self.root, 'missing.log')))


if __name__ == '__main__':
    unittest.main()
