"""Python helpers shared by tarvo's tests, scripts and benches: sound files (wav), processes
(processes), a private sound server (pulse) and waiting for a file pass to end (file_pass).

Put the folder that holds this package (python/ in the source tree) on PYTHONPATH; CTest does
so for every Python suite, and the scripts in scripts/ and bench/ do it for themselves.
"""
