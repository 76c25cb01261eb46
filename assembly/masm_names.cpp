// A label keeps its name in the text whenever MASM allows it: the name is
// the symbol other modules and the run-time link against.  Only a name that
// collides with a word the writer's own lines need is changed; the text of
// such a module then exports and imports that label under the changed name.
#include "assembly/masm_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "assembly/masm_internal.h"

namespace {

// Words of ml64 that the writer prints itself, lower case: its registers,
// mnemonics, directives and operators.  Every x86 mnemonic counts, since the
// writer composes some (conditional jumps and sets) from parts.
constexpr std::string_view own_words =
	" rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11 r12 r13 r14 r15"
	" eax ebx ecx edx esi edi ebp esp r8d r9d r10d r11d r12d r13d r14d r15d"
	" ax bx cx dx si di bp sp r8w r9w r10w r11w r12w r13w r14w r15w"
	" al bl cl dl sil dil bpl spl r8b r9b r10b r11b r12b r13b r14b r15b ah bh ch dh"
	" xmm0 xmm1 xmm2 xmm3 xmm4 xmm5 xmm6 xmm7 xmm8 xmm9 xmm10 xmm11 xmm12 xmm13 xmm14 xmm15 gs"
	" align db dw dd dq end extrn public label ptr near offset option nokeyword"
	" byte word dword qword oword xmmword tbyte real4 real8"
	" adc add and bsf bsr bswap bt btc btr bts call cbw cdq cdqe clc cld cmc cmp cmpsb cmpsd cmpsq"
	" cmpsw cmpxchg cqo cwd cwde dec div hlt idiv imul inc int into jmp lahf lea leave lods lodsb"
	" lodsd lodsq lodsw loop loope loopne loopnz loopz mov movs movsb movsq movsw movsx movsxd movzx"
	" mul neg nop not or pop popf popfq push pushf pushfq rcl rcr rep repe repne repnz repz ret"
	" rol ror sahf sal sar sbb scasb scasd scasq scasw shl shld shr shrd stc std stosb stosd stosq"
	" stosw sub test xadd xchg xor lock ud2 cpuid rdtsc pause prefetch prefetchnta"
	" ja jae jb jbe jc jcxz je jecxz jg jge jl jle jna jnae jnb jnbe jnc jne jng jnge jnl jnle jno"
	" jnp jns jnz jo jp jpe jpo jrcxz js jz"
	" seta setae setb setbe setc sete setg setge setl setle setna setnae setnb setnbe setnc setne"
	" setng setnge setnl setnle setno setnp setns setnz seto setp setpe setpo sets setz"
	" cmova cmovae cmovb cmovbe cmovc cmove cmovg cmovge cmovl cmovle cmovna cmovnae cmovnb"
	" cmovnbe cmovnc cmovne cmovng cmovnge cmovnl cmovnle cmovno cmovnp cmovns cmovnz cmovo cmovp"
	" cmovpe cmovpo cmovs cmovz"
	" addsd addss andpd andps andnpd andnps comisd comiss cvtsd2si cvtsd2ss cvtsi2sd cvtsi2ss"
	" cvtss2sd cvtss2si cvttsd2si cvttss2si divsd divss maxsd maxss minsd minss movapd movaps movd"
	" movlpd movq movsd movss movupd movups mulsd mulss orpd orps sqrtsd sqrtss subsd subss ucomisd"
	" ucomiss xorpd xorps roundsd roundss pxor por pand ";

// Other reserved words of ml64: they can be switched off.
constexpr std::string_view other_words =
	" cs ds es fs ss cr0 cr2 cr3 cr4 cr8 dr0 dr1 dr2 dr3 dr6 dr7 st"
	" mm0 mm1 mm2 mm3 mm4 mm5 mm6 mm7"
	" ymm0 ymm1 ymm2 ymm3 ymm4 ymm5 ymm6 ymm7 ymm8 ymm9 ymm10 ymm11 ymm12 ymm13 ymm14 ymm15"
	" sbyte sword sdword fword sqword real10 mmword ymmword"
	" abs addr alias assume at basic c carry? casemap catstr comm comment db default dup echo"
	" else elseif elseif2 endif endm endp ends eq equ even exitm externdef far flat for forc ge goto"
	" group gt high highword imagerel include includelib instr invoke irp irpc le length lengthof"
	" local low lowword lt macro mask mod name ne nothing opattr org overflow? page parity? popcontext"
	" proc proto purge pushcontext record rept sectionrel seg segment short size sizeof sizestr"
	" struc struct substr subtitle subttl this title type typedef union width zero? if ifb ifdef"
	" ifdif ifdifi ife ifidn ifidni ifnb ifndef textequ while exitm pushad popad pushd popd"
	" frame ";

// Both lists begin and end with a space.
bool listed(std::string_view words, const std::string &word)
{
	return words.find(" " + word + " ") != std::string_view::npos;
}

std::set<std::string> switched_off;
std::map<std::string, std::string> changed;

}  // namespace

void reset_masm_names()
{
	switched_off.clear();
	changed.clear();
}

const char *masm_identifier(const char *name)
{
	std::string word(name);
	std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
	if (listed(own_words, word)) {
		auto [entry, _] = changed.try_emplace(name, std::string(name) + "?");
		return entry->second.c_str();
	}
	if (listed(other_words, word) && switched_off.insert(word).second)
		w_as_printf("\t%s\t%s:<%s>\n", "option", "nokeyword", name);
	return name;
}
