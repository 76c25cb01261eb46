// The one list of the conditions the linearizer produces (X-macro):
//   CONDITION(name, branch_true, branch_false, set)
// ORDER CONDITIONS: the condition number (enum condition_number,
// CONDITION_ + the name) is the position in this list.  branch_true jumps
// when the condition holds, branch_false when it does not, set stores 1
// when it holds.  The float conditions read the flags of FCMP/FCMPS; NOT_LESS
// and NOT_GREATER hold when an operand is NaN (graph/opcodes.h).
#ifndef CONDITION
#error define CONDITION(name, branch_true, branch_false, set) before including conditions.h
#endif
//        name                     true   false  set
CONDITION(EQUAL,                   BEQ,   BNE,   SEQ)
CONDITION(NOT_EQUAL,               BNE,   BEQ,   SNE)
CONDITION(GREATER,                 BGT,   BLE,   SGT)
CONDITION(LESS,                    BLT,   BGE,   SLT)
CONDITION(GREATER_EQUAL,           BGE,   BLT,   SGE)
CONDITION(LESS_EQUAL,              BLE,   BGT,   SLE)
CONDITION(OVERFLOW,                BO,    BNO,   SO)
CONDITION(NO_OVERFLOW,             BNO,   BO,    SNO)
CONDITION(GREATER_UNSIGNED,        BGTU,  BLEU,  SGTU)
CONDITION(LESS_UNSIGNED,           BLTU,  BGEU,  SLTU)
CONDITION(GREATER_EQUAL_UNSIGNED,  BGEU,  BLTU,  SGEU)
CONDITION(LESS_EQUAL_UNSIGNED,     BLEU,  BGTU,  SLEU)
CONDITION(FLOAT_EQUAL,             FBEQ,  FBNE,  FSEQ)
CONDITION(FLOAT_NOT_EQUAL,         FBNE,  FBEQ,  FSNE)
CONDITION(FLOAT_GREATER,           FBGT,  FBLE,  FSGT)
CONDITION(FLOAT_LESS,              FBLT,  FBGE,  FSLT)
CONDITION(FLOAT_NOT_LESS,          FBGE,  FBLT,  FSGE)
CONDITION(FLOAT_NOT_GREATER,       FBLE,  FBGT,  FSLE)
