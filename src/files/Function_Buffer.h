// The buffer_* builtins over the buffer pool (Buffer_Pool.h) and the
// asynchronous save and load group (BufferAsync.h). InitBufferFunctions in
// Buffer_Pool.h registers them.
#pragma once
