; Our combat viewer, waiting by a delay loop calibrated on the tick at start-up.
%define WAIT_DELAY
%include "vcr.asm"
