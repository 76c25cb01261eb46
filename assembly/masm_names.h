// Named labels as the text prints them: MASM reads its reserved words as
// keywords whatever their case, so a label spelled like one needs care.
#pragma once

// Forgets the keywords switched off and the names changed by an earlier file.
void reset_masm_names();
// The identifier that stands for the label name in the text.  A reserved
// word the writer never prints itself is switched off with an "option
// nokeyword" line, printed here before its first use, and the name is kept;
// one the writer prints itself (a register, an instruction, a directive of
// the text) cannot be switched off, so the name gets a '?' appended.
const char *masm_identifier(const char *name);
// After the extrn or public line of a label whose identifier differs from
// its name: the alias line that keeps the name as the linked symbol.
void w_as_alias(const char *name, bool exported);
