# CTest label of each test file whose label is not its folder's default, one line a file:
# set(OSTRALE_LABEL_<file name without .cpp> <label>)
