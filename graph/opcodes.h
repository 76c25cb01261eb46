// The one list of intermediate opcodes (X-macro):
//   OPCODE(name, family, condition)
// ORDER OPCODES: the numbering is the position in this list.  The register
// allocator accepts opcodes up to MOVEQB; LOADTLS is appended after
// allocation.
//
// family (enum opcode_family, FAMILY_ + the name) is the group a writer
// hands the instruction to: BRANCH and SET test the integer flags, FLOAT,
// FLOAT_BRANCH and FLOAT_SET are the SSE2 instructions, DIVISION the ones
// laid down as x86 sequences (object/division_sequences.cpp), UNUSED the
// ones never produced, which have no encoding (EXT, FCOS, FREM, FSIN, FTAN,
// FTST and SCHEDULE).
//
// condition is the x86 condition (object/x86_conditions.h, CC_ + the name)
// that a branch jumps on and a set stores; NONE for the other opcodes.
#ifndef OPCODE
#error define OPCODE(name, family, condition) before including opcodes.h
#endif
//     name      family         condition
OPCODE(ADD,      PLAIN,         NONE)
OPCODE(AND,      PLAIN,         NONE)
OPCODE(ASR,      PLAIN,         NONE)
OPCODE(BEQ,      BRANCH,        E)
OPCODE(BGE,      BRANCH,        GE)
OPCODE(BGEU,     BRANCH,        AE)
OPCODE(BGT,      BRANCH,        G)
OPCODE(BGTU,     BRANCH,        A)
OPCODE(BLE,      BRANCH,        LE)
OPCODE(BLEU,     BRANCH,        BE)
OPCODE(BLT,      BRANCH,        L)
OPCODE(BLTU,     BRANCH,        B)
OPCODE(BNE,      BRANCH,        NE)
OPCODE(BNO,      BRANCH,        NO)
OPCODE(BO,       BRANCH,        O)
OPCODE(CMP,      PLAIN,         NONE)
OPCODE(DIV,      DIVISION,      NONE)
OPCODE(EOR,      PLAIN,         NONE)
OPCODE(EXG,      PLAIN,         NONE)
OPCODE(EXT,      UNUSED,        NONE)
OPCODE(FADD,     FLOAT,         NONE)
// Float branches and sets read the flags of the preceding FCMP/FCMPS s,d
// (d compared with s).  The six conditions are three ordered ones and their
// exact complements, so that a branch on a real comparison being false is
// taken, and the negation of a comparison is 1, when an operand is NaN:
//   FBEQ FSEQ  d == s, ordered        never taken / 0 when unordered
//   FBGT FSGT  d >  s, ordered        never taken / 0 when unordered
//   FBLT FSLT  d <  s, ordered        never taken / 0 when unordered
//   FBNE FSNE  not (d == s)           TAKEN / 1 when unordered
//   FBLE FSLE  not (d >  s)           TAKEN / 1 when unordered
//   FBGE FSGE  not (d <  s)           TAKEN / 1 when unordered
// After comisd d,s (unordered: ZF = PF = CF = 1): FBEQ jp-over + je;
// FBLT jp-over + jb; FBGT ja; FBNE jp L + jne L; FBGE jp L + jae L;
// FBLE jbe.  Inverting a float branch (EQ/NE, GT/LE, LT/GE) stays exact.
OPCODE(FBEQ,     FLOAT_BRANCH,  E)
OPCODE(FBGE,     FLOAT_BRANCH,  AE)
OPCODE(FBGT,     FLOAT_BRANCH,  A)
OPCODE(FBLE,     FLOAT_BRANCH,  BE)
OPCODE(FBLT,     FLOAT_BRANCH,  B)
OPCODE(FBNE,     FLOAT_BRANCH,  NE)
OPCODE(FABS,     FLOAT,         NONE)
OPCODE(FCMP,     FLOAT,         NONE)
OPCODE(FCOS,     UNUSED,        NONE)
OPCODE(FDIV,     FLOAT,         NONE)
OPCODE(FMUL,     FLOAT,         NONE)
OPCODE(FNEG,     FLOAT,         NONE)
OPCODE(FREM,     UNUSED,        NONE)
OPCODE(FSEQ,     FLOAT_SET,     E)
OPCODE(FSGE,     FLOAT_SET,     AE)
OPCODE(FSGT,     FLOAT_SET,     A)
OPCODE(FSIN,     UNUSED,        NONE)
OPCODE(FSLE,     FLOAT_SET,     BE)
OPCODE(FSLT,     FLOAT_SET,     B)
OPCODE(FSNE,     FLOAT_SET,     NE)
OPCODE(FSUB,     FLOAT,         NONE)
OPCODE(FTAN,     UNUSED,        NONE)
OPCODE(FTST,     UNUSED,        NONE)
OPCODE(FMOVE,    FLOAT,         NONE)
OPCODE(FMOVEL,   FLOAT,         NONE)
OPCODE(JMP,      PLAIN,         NONE)
OPCODE(JSR,      PLAIN,         NONE)
OPCODE(LEA,      PLAIN,         NONE)
OPCODE(LSL,      PLAIN,         NONE)
OPCODE(LSR,      PLAIN,         NONE)
OPCODE(MOD,      DIVISION,      NONE)
OPCODE(MOVE,     PLAIN,         NONE)
OPCODE(MOVEB,    PLAIN,         NONE)
OPCODE(MOVEDB,   PLAIN,         NONE)
OPCODE(MUL,      PLAIN,         NONE)
OPCODE(NEG,      PLAIN,         NONE)
OPCODE(OR,       PLAIN,         NONE)
OPCODE(RTS,      PLAIN,         NONE)
OPCODE(SCHEDULE, UNUSED,        NONE)
OPCODE(SEQ,      SET,           E)
OPCODE(SGE,      SET,           GE)
OPCODE(SGEU,     SET,           AE)
OPCODE(SGT,      SET,           G)
OPCODE(SGTU,     SET,           A)
OPCODE(SLE,      SET,           LE)
OPCODE(SLEU,     SET,           BE)
OPCODE(SLT,      SET,           L)
OPCODE(SLTU,     SET,           B)
OPCODE(SNE,      SET,           NE)
OPCODE(SNO,      SET,           NO)
OPCODE(SO,       SET,           O)
OPCODE(SUB,      PLAIN,         NONE)
OPCODE(TST,      PLAIN,         NONE)
OPCODE(WORD,     PLAIN,         NONE)
OPCODE(FSQRT,    FLOAT,         NONE)
OPCODE(FMOVES,   FLOAT,         NONE)
OPCODE(FABSS,    FLOAT,         NONE)
OPCODE(FADDS,    FLOAT,         NONE)
OPCODE(FCMPS,    FLOAT,         NONE)
OPCODE(FDIVS,    FLOAT,         NONE)
OPCODE(FMOVELS,  FLOAT,         NONE)
OPCODE(FMULS,    FLOAT,         NONE)
OPCODE(FNEGS,    FLOAT,         NONE)
OPCODE(FSQRTS,   FLOAT,         NONE)
OPCODE(FSUBS,    FLOAT,         NONE)
OPCODE(BTST,     PLAIN,         NONE)
OPCODE(ASR_S,    PLAIN,         NONE)
OPCODE(LSL_S,    PLAIN,         NONE)
OPCODE(LSR_S,    PLAIN,         NONE)
OPCODE(ROL,      PLAIN,         NONE)
OPCODE(ROR,      PLAIN,         NONE)
OPCODE(ROL_S,    PLAIN,         NONE)
OPCODE(ROR_S,    PLAIN,         NONE)
OPCODE(BSET,     PLAIN,         NONE)
OPCODE(BCLR,     PLAIN,         NONE)
OPCODE(JMPP,     PLAIN,         NONE)
OPCODE(RTSP,     PLAIN,         NONE)
OPCODE(NOT,      PLAIN,         NONE)
OPCODE(ADC,      PLAIN,         NONE)
OPCODE(SBB,      PLAIN,         NONE)
OPCODE(RTSI,     PLAIN,         NONE)
OPCODE(DIVI,     DIVISION,      NONE)
OPCODE(REMI,     DIVISION,      NONE)
OPCODE(REMU,     DIVISION,      NONE)
OPCODE(REMUI,    DIVISION,      NONE)
OPCODE(FLOORDIV, DIVISION,      NONE)
OPCODE(FLOORMOD, DIVISION,      NONE)
OPCODE(MULUD,    DIVISION,      NONE)
OPCODE(DIVDU,    DIVISION,      NONE)
OPCODE(FMOVES2D, FLOAT,         NONE)
OPCODE(FMOVED2S, FLOAT,         NONE)
OPCODE(DIVU,     DIVISION,      NONE)
OPCODE(DIVUI,    DIVISION,      NONE)
OPCODE(LOADSQB,  PLAIN,         NONE)
OPCODE(MOVEQB,   PLAIN,         NONE)
OPCODE(LOADTLS,  PLAIN,         NONE)
// A whole xmm register (128 bits) to or from memory: the registers a C
// entry saves for its caller.
OPCODE(FMOVEX,   FLOAT,         NONE)
