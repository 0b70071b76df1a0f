"""Python helpers shared by tarvo's tests, scripts and benches: sound files (wav), processes
(processes), a private sound server (pulse), waiting for a file pass to end (file_pass), and the
suites' shared fixtures: the sound tool tests' (tool_tests), tarvo in a terminal or on a pipe
(tarvo_harness), the keying program and rigctld (ptt_support), hostile names (hostile).

Put the folder that holds this package (python/ in the source tree) on PYTHONPATH; CTest does
so for every Python suite, and the scripts in scripts/ and bench/ do it for themselves.
"""
