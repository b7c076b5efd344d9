; Our combat viewer, waiting by polling the keyboard and INT 1Ah.
%define WAIT_POLL
%include "vcr.asm"
