; Our combat viewer, waiting for the display's retrace.
%define WAIT_RETRACE
%include "vcr.asm"
