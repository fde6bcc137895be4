#!/usr/bin/env python3
"""The layering checker on small trees: what it lets through and what it refuses."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                       'check-layers')

TABLE = """\
core/low:
core/mid:           core/low
core/mid/deep:      core/mid
core/side:          core/low
gui/toolkit:        core/mid core/side
gui/views:          gui/toolkit
gui:                gui/views
commons/addin:      core/mid
private:            core/low/impl
hidden from gui:    core/low
gui sees:           core/low/shown.h   # the one type the screens take as it stands
"""


class CheckLayersTest(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp(prefix='layers-')
        files = dict(files)
        files.setdefault('cmake/layers.txt', TABLE)
        for folder in ('core/low', 'core/mid', 'core/mid/deep', 'core/side', 'gui',
                       'gui/toolkit', 'gui/views'):
            files.setdefault(f'src/{folder}/{os.path.basename(folder)}.h', '#pragma once\n')
        files.setdefault('commons/addin/addin.h', '#pragma once\n')
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as fh:
                fh.write(textwrap.dedent(text))
        return root

    def run_checker(self, files):
        return subprocess.run([sys.executable, CHECKER, self.tree(files)],
                              capture_output=True, text=True)

    def test_includes_and_links_down_the_table_pass(self):
        result = self.run_checker({
            'src/core/mid/deep/a.cpp': '#include "mid/mid.h"\n#include "low/low.h"\n',
            'src/gui/w.cpp': '#include "core/side/side.h"\n#include <vector>\n#include "x.h"\n',
            'src/core/mid/CMakeLists.txt': 'dialcraft_library(mid SOURCES m.cpp LIBS low)\n',
            'src/core/low/CMakeLists.txt': 'dialcraft_library(low SOURCES l.cpp LIBS Boost::x)\n',
            'src/core/low/impl/i.h': '#pragma once\n',
            'src/core/low/factory.cpp': '#include "low/impl/i.h"\n',
            'commons/addin/a.cpp': '#include "addin/addin.h"\n#include "mid/mid.h"\n',
            'src/gui/views/v.cpp': '#include "toolkit/toolkit.h"\n#include "low/shown.h"\n',
            'src/core/low/shown.h': '#pragma once\n',
            'src/core/mid/m.cpp': '#include "low/low.h"\n',
        })
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_refusals(self):
        cases = [
            ('upward include', {'src/core/low/a.cpp': '#include "mid/mid.h"\n'},
             'core/low/a.cpp: includes "mid/mid.h" of core/mid'),
            ('sideways include', {'src/core/mid/a.h': '#include "side/side.h"\n'},
             'core/mid/a.h: includes "side/side.h" of core/side'),
            ('parent includes its own sub-layer',
             {'src/core/mid/a.cpp': '#include "mid/deep/deep.h"\n'}, 'of core/mid/deep'),
            ('upward link', {
                'src/core/mid/CMakeLists.txt': 'dialcraft_library(mid SOURCES m.cpp LIBS low)\n',
                'src/core/low/CMakeLists.txt': 'dialcraft_library(low SOURCES l.cpp\n  LIBS mid)\n'},
             'links mid of core/mid'),
            ('private folder used from another layer',
             {'src/core/low/impl/i.h': '#pragma once\n', 'src/core/mid/a.cpp': '#include "low/impl/i.h"\n'},
             'core/mid/a.cpp: includes "low/impl/i.h", private to core/low'),
            ('folder outside src/ includes sideways',
             {'commons/addin/a.cpp': '#include "side/side.h"\n'},
             'commons/addin/a.cpp: includes "side/side.h" of core/side'),
            ('src/ includes a folder outside it',
             {'src/core/mid/a.cpp': '#include "addin/addin.h"\n'},
             'core/mid/a.cpp: includes "addin/addin.h" of commons/addin'),
            ('folder missing from the table', {'src/core/new/n.cpp': '#include "low/low.h"\n'},
             'core/new/n.cpp: its folder has no line'),
            ('upward include between user interface folders',
             {'src/gui/toolkit/t.cpp': '#include "views/views.h"\n'},
             'gui/toolkit/t.cpp: includes "views/views.h" of gui/views, which gui/toolkit may not'),
            ('user interface includes a hidden layer',
             {'src/gui/views/v.cpp': '#include "low/low.h"\n'},
             'gui/views/v.cpp: includes "low/low.h" of core/low, which gui sees only where'),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                result = self.run_checker(files)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)

    def test_a_file_of_a_hidden_from_layer_includes_what_its_own_line_names(self):
        table = TABLE + 'gui/views/v.cpp sees: core/low/low.h\n'
        listed = {'cmake/layers.txt': table,
                  'src/gui/views/v.cpp': '#include "low/low.h"\n#include "toolkit/toolkit.h"\n'}
        self.assertEqual(self.run_checker(listed).returncode, 0, self.run_checker(listed).stdout)
        cases = [
            ('a file without a line of its own',
             dict(listed, **{'src/gui/views/w.cpp': '#include "low/low.h"\n'}),
             'gui/views/w.cpp: includes "low/low.h" of core/low, which gui sees only where a '
             '"gui/views/w.cpp sees" line names it'),
            ('a header its line does not name',
             dict(listed, **{'src/core/low/other.h': '#pragma once\n',
                             'src/gui/views/v.cpp': '#include "low/low.h"\n#include "low/other.h"\n'}),
             'gui/views/v.cpp: includes "low/other.h" of core/low'),
            ('a line whose include has gone',
             dict(listed, **{'src/gui/views/v.cpp': '#include "toolkit/toolkit.h"\n'}),
             'cmake/layers.txt: gui/views/v.cpp sees core/low/low.h, which it does not include'),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                result = self.run_checker(files)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)

    def test_a_sees_line_outside_the_hidden_from_layers_is_refused(self):
        result = self.run_checker({'cmake/layers.txt': TABLE + 'core/mid/a.cpp sees: core/low/low.h\n'})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('core/mid/a.cpp sees', result.stdout + result.stderr)

    def test_table_naming_an_unknown_folder_is_refused(self):
        result = self.run_checker({'cmake/layers.txt': TABLE + 'core/x: core/nowhere\n'})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('core/nowhere', result.stdout + result.stderr)


if __name__ == '__main__':
    unittest.main()
