# SPDX-License-Identifier: MIT
# Each library's SOVERSION, the number in its file name libNAME.so.N and its
# SONAME. It moves (by one) only when that library's ABI breaks: an export is
# removed or its parameters, result or meaning change incompatibly. Additions
# keep it. The package version is the project's VERSION in CMakeLists.txt;
# each public header repeats it as NAME_VERSION_MAJOR/MINOR/PATCH
# (tests/check_versions.cmake keeps them equal). NEWS.md has the whole policy.
set(plk64_SOVERSION 1)
set(bkt64_SOVERSION 1)
set(tln64_SOVERSION 1)
set(dlr64_SOVERSION 1)
set(zmt64_SOVERSION 1)
