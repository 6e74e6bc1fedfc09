# SPDX-License-Identifier: MIT
# The receiving states, driven call by call on the scripted line and the
# virtual clock.
serialxfer_test(NAME bkt64_receive_tests TIER unit
  SOURCES
    receive_xmodem_test.cpp
    receive_batch_test.cpp
    receive_flow_test.cpp
  LIBS bkt64_static)
