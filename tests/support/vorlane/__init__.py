"""What the Python tests share: processes, the X session, the card table, sound, the screen reader.

Standard library only, bar vorlane.a11y (pyatspi). tests/CMakeLists.txt puts this folder's parent
on PYTHONPATH for every Python test.
"""
