/*
 * Turns failures into thrown ZOTPlatformError objects, with a default message when none is given.
 */
#include "ZOTPlatformError.h"

void ZOTRaiseError(const char* what) { throw ZOTPlatformError(what ? what : "platform error"); }

void ZOTThrowErrorNullVar() { throw ZOTPlatformError("operation called through a null handle"); }
