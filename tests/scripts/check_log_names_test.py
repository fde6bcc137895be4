#!/usr/bin/env python3
"""The log-name checker on small trees: which messages it lets through and which it reports."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                       'check-log-names')


class CheckLogNamesTest(unittest.TestCase):
    def run_checker(self, source):
        root = tempfile.mkdtemp(prefix='lognames-')
        os.makedirs(os.path.join(root, 'src', 'core'))
        with open(os.path.join(root, 'src', 'core', 'a.cpp'), 'w') as fh:
            fh.write(textwrap.dedent(source))
        return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)

    def test_messages_naming_their_own_function_pass(self):
        cases = {
            'member': '''
                void Manager::OnMute(bool mute) {
                    ORLISK_LOG(c, sev::error) << L"Manager::OnMute, failed";
                }''',
            'constructor and destructor': '''
                Manager::Manager() { ORLISK_LOG(c, sev::trace) << "Manager::Manager"; }
                Manager::~Manager() {
                    ORLISK_LOG(c, sev::trace) << "Manager::~Manager";
                }''',
            'state paths and other classes': '''
                void Channel::Take() {
                    ORLISK_LOG(c, sev::debug) << L"ChannelFsm::Replaced::OnEntry";
                    ORLISK_LOG(c, sev::debug) << L"Channel::Take::inner step";
                    ORLISK_LOG(c, sev::debug) << L"Other::Thing happened";
                }''',
            'a reaction names its event': '''
                struct Idle : State<Idle> {
                    ~Idle() override { ORLISK_LOG(c, sev::trace) << L"Idle::~Idle"; }
                    sc::result react(const EvCreate& ev) {
                        ORLISK_LOG(c, sev::trace) << L"Idle::EvCreate";
                    }
                };''',
        }
        for name, source in cases.items():
            with self.subTest(name):
                result = self.run_checker(source)
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_messages_naming_another_function_are_reported(self):
        cases = {
            'a split-off helper keeps the old name': ('''
                void Manager::OnMicMuteStateChanged(bool mute) {
                    for (auto& call : calls) {
                        ORLISK_LOG(c, sev::error)
                            << L"Manager::DoMuteMic, Can't mute: " << mute;
                    }
                }''', 'Manager::OnMicMuteStateChanged names Manager::DoMuteMic'),
            'inside a nested class of the .cpp': ('''
                class Agent::ShutdownHandler final : public Handler {
                public:
                    void onDumCanBeDeleted() override {
                        ORLISK_LOG(channel, sev::trace) << L"Agent::OnDumShutdown";
                    }
                };''', 'Agent::ShutdownHandler::onDumCanBeDeleted names Agent::OnDumShutdown'),
            'after an earlier function in the same file': ('''
                long Activation::Send() {
                    ORLISK_LOG(c, sev::info) << "Activation::Send";
                    return 0;
                }

                long Activation::KeepRecord(long status) {
                    ORLISK_LOG(c, sev::info) << "Activation::OnRequestDone: resp:" << status;
                    return status;
                }''', 'a.cpp:8: a message of Activation::KeepRecord names Activation::OnRequestDone'),
        }
        for name, (source, expected) in cases.items():
            with self.subTest(name):
                result = self.run_checker(source)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)


if __name__ == '__main__':
    unittest.main()
