// A label keeps its name in the text whenever MASM allows it: the name is
// the symbol other modules and the run-time link against.  Only a name that
// collides with a word the writer's own lines need, or that begins with a
// digit, is changed; an alias line then links the changed name of an
// imported or exported label with its own (w_as_alias).
#include "assembly/masm_names.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "assembly/masm_internal.h"

namespace {

// Words of ml64 that the writer prints itself, lower case: its registers,
// the mnemonics of its lines (the conditional jumps and sets composed from
// a condition), its directives and operators.  They cannot be switched off.
constexpr std::string_view own_words =
	" rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11 r12 r13 r14 r15"
	" eax ebx ecx edx esi edi ebp esp r8d r9d r10d r11d r12d r13d r14d r15d"
	" ax bx cx dx si di bp sp r8w r9w r10w r11w r12w r13w r14w r15w"
	" al bl cl dl sil dil bpl spl r8b r9b r10b r11b r12b r13b r14b r15b ah bh ch dh"
	" xmm0 xmm1 xmm2 xmm3 xmm4 xmm5 xmm6 xmm7 xmm8 xmm9 xmm10 xmm11 xmm12 xmm13 xmm14 xmm15 gs"
	" align db dw dd dq end extrn public label ptr near offset option nokeyword alias"
	" byte word dword qword oword xmmword tbyte real4 real8"
	" adc add and btr bts call cmp cqo dec div idiv imul jmp lea mov movsx movsxd movzx mul neg nop"
	" not or pop push ret rol ror sar sbb shl shr sub test xchg xor"
	" ja jae jb jbe jc je jg jge jl jle jne jno jns jo jp"
	" seta setae setb setbe sete setg setge setl setle setne setno setnp seto setp"
	" addsd addss andpd andps comisd comiss cvtsd2si cvtsd2ss cvtsi2sd cvtsi2ss cvtss2sd cvtss2si"
	" divsd divss movapd movaps movlpd movsd movss movups mulsd mulss sqrtsd sqrtss subsd subss"
	" xorpd xorps ";

// Other reserved words of ml64: they can be switched off.
constexpr std::string_view other_words =
	" cs ds es fs ss cr0 cr2 cr3 cr4 cr8 dr0 dr1 dr2 dr3 dr6 dr7 st"
	" mm0 mm1 mm2 mm3 mm4 mm5 mm6 mm7"
	" ymm0 ymm1 ymm2 ymm3 ymm4 ymm5 ymm6 ymm7 ymm8 ymm9 ymm10 ymm11 ymm12 ymm13 ymm14 ymm15"
	" sbyte sword sdword fword sqword real10 mmword ymmword"
	" abs addr assume at basic c carry? casemap catstr comm comment default dup echo"
	" else elseif elseif2 endif endm endp ends eq equ even exitm externdef far flat for forc ge goto"
	" group gt high highword imagerel include includelib instr invoke irp irpc le length lengthof"
	" local low lowword lt macro mask mod name ne nothing opattr org overflow? page parity? popcontext"
	" proc proto purge pushcontext record rept sectionrel seg segment short size sizeof sizestr"
	" struc struct substr subtitle subttl this title type typedef union width zero? if ifb ifdef"
	" ifdif ifdifi ife ifidn ifidni ifnb ifndef textequ while exitm pushad popad pushd popd"
	" frame"
	// Instructions the writer never prints.
	" bsf bsr bswap bt btc cbw cdq cdqe clc cld cmc cmpsb cmpsd cmpsq cmpsw cmpxchg cwd cwde hlt inc"
	" int into lahf leave lods lodsb lodsd lodsq lodsw loop loope loopne loopnz loopz movs movsb"
	" movsq movsw popf popfq pushf pushfq rcl rcr rep repe repne repnz repz sahf sal scasb scasd"
	" scasq scasw shld shrd stc std stosb stosd stosq stosw xadd lock ud2 cpuid rdtsc pause prefetch"
	" prefetchnta jcxz jecxz jna jnae jnb jnbe jnc jng jnge jnl jnle jnp jnz jpe jpo jrcxz js jz"
	" setc setna setnae setnb setnbe setnc setng setnge setnl setnle setns setnz setpe setpo sets"
	" setz cmova cmovae cmovb cmovbe cmovc cmove cmovg cmovge cmovl cmovle cmovna cmovnae cmovnb"
	" cmovnbe cmovnc cmovne cmovng cmovnge cmovnl cmovnle cmovno cmovnp cmovns cmovnz cmovo cmovp"
	" cmovpe cmovpo cmovs cmovz andnpd andnps cvttsd2si cvttss2si maxsd maxss minsd minss movd movq"
	" movupd orpd orps ucomisd ucomiss roundsd roundss pxor por pand ";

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
	// A name that begins with a digit is no identifier: '?' before it makes
	// one.
	if (word.empty() || (word[0] >= '0' && word[0] <= '9')) {
		auto [entry, _] = changed.try_emplace(name, "?" + std::string(name));
		return entry->second.c_str();
	}
	if (listed(own_words, word)) {
		auto [entry, _] = changed.try_emplace(name, std::string(name) + "?");
		return entry->second.c_str();
	}
	if (listed(other_words, word) && switched_off.insert(word).second)
		w_as_printf("\t%s\t%s:<%s>\n", "option", "nokeyword", name);
	return name;
}

// ALIAS <a> = <b>: a is a weak external that stands for b.  An imported
// label keeps its name as the symbol the text refers to through the
// changed identifier; an exported one is also found under its own name.
void w_as_alias(const char *name, bool exported)
{
	const char *identifier = masm_identifier(name);
	if (std::strcmp(identifier, name) == 0)
		return;
	if (exported)
		w_as_printf("\t%s\t<%s> = <%s>\n", "alias", name, identifier);
	else
		w_as_printf("\t%s\t<%s> = <%s>\n", "alias", identifier, name);
}
