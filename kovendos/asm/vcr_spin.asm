; Our combat viewer, waiting by spinning on the counter of its own tick handler.
%define WAIT_SPIN
%include "vcr.asm"
