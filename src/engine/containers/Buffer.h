// The read buffer of the tools that stream a text file: a window of decoded characters (or of raw
// 4-byte items) that is refilled from the file, keeping the unread tail.
#pragma once

#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"
#include "engine/text/UnicodeFile.h"

namespace engine {

enum BufferType : int { INTEGER_BUFFER = 0, UNICHAR_BUFFER = 1 };

struct buffer {
    int type;                 // INTEGER_BUFFER, UNICHAR_BUFFER; other types own no storage
    int capacity;             // in items
    int* int_buffer;          // INTEGER_BUFFER: capacity items
    unichar* unichar_buffer;  // UNICHAR_BUFFER: capacity + 1 characters, terminated after `size`
    int size;                 // items held, <= capacity
    int end_of_file;          // the last fill read nothing or did not fill the buffer
};

buffer* new_buffer(int capacity, int type);
// A buffer sized for the whole file (its size in items plus 16), capped by `maximum` when above 0.
buffer* new_buffer_for_file(int type, UnicodeFile* file, int maximum);
void free_buffer(buffer* b);
using BufferPtr = Owned<buffer, free_buffer>;
// Moves the items from `first` on to the start and reads the rest from the file. Integer buffers
// answer 1; character buffers answer the character reader's flag (0 when NUL characters were dropped).
int fill_buffer(buffer* b, int first, UnicodeFile* file);
int fill_whole_buffer(buffer* b, UnicodeFile* file);

}  // namespace engine
