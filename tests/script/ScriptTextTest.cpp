// Variable lines and the canonical text: each script (and constants text) parses into the
// canonical text it prints, or fails with its exact error.
#include "script/ScriptParser.h"
#include "script/ScriptText.h"

#include <gtest/gtest.h>

#include <functional>

using namespace InstrumentScript;
using namespace std::string_literals;

namespace {

// One table row: RunCases compares Canonical's result with sExpected, so a row expects either a
// canonical text, which begins with the padded line-number column, or an error text, which begins
// with "Script".
struct uCase {
    std::string sScript, sConstants;
    std::string sExpected; // the canonical text, or the error when it does not start with a digit column
};

// The canonical text of a successful parse, or the error.
std::string Canonical(const std::string& sScript, const std::string& sConstants,
                      std::shared_ptr<uScriptProgram>* pOut = nullptr) {
    // When ParseScript fails, its error text is returned in place of the canonical text and pOut
    // is left untouched, so a caller can only use pOut after a successful parse.
    std::shared_ptr<uScriptProgram> pProgram;
    std::string sError;
    if (!ParseScript(sScript, sConstants, pProgram, sError)) return sError;
    if (pOut) *pOut = pProgram;
    // A failure to build the text does not stop Canonical; the EXPECT records it as a test failure
    // and the (possibly partial) text is still returned for comparison.
    std::string sTextError;
    const std::string sText = CreateScriptTaskString(pProgram.get(), sTextError);
    EXPECT_EQ(sTextError, "");
    return sText;
}

void RunCases(const std::vector<uCase>& cases) {
    // Streaming the script into the failure message names the row that failed, since all rows
    // share one EXPECT.
    for (const uCase& c : cases) EXPECT_EQ(Canonical(c.sScript, c.sConstants), c.sExpected) << c.sScript;
}

std::string Lines(std::size_t iEmpty, const std::string& sLine) { return std::string(iEmpty, '\n') + sLine; }

// Names and keywords are folded to lower case, runs of blanks between words collapse to one, a
// fully quoted parameter keeps its inner blanks without its quotes, and a quote that is never
// closed stays in the text.
TEST(ScriptText, EveryBodyOfTheVariableLines) {
    RunCases({
        {"integer count\nCount set 5", "", "  1   integer count\n  2   count set 5\n"},
        {"count set 5\ninteger count", "", "  1   count set 5\n  2   integer count\n"},
        {"integer n\nn add 1\nn sub 2\nn mul 3\nn div 4\nn crc16ccitt 5\nn equal 6\nn greater 7\nn less 8", "",
         "  1   integer n\n  2   n add 1\n  3   n sub 2\n  4   n mul 3\n  5   n div 4\n  6   n crc16ccitt 5\n"
         "  7   n equal 6\n  8   n greater 7\n  9   n less 8\n"},
        {"string msg\nmsg set hello   world", "", "  1   string msg\n  2   msg set hello world\n"},
        {"string msg\nmsg set \"a  b\"", "", "  1   string msg\n  2   msg set a  b\n"},
        {"string msg\nmsg set \"a  b\" \"c  d\"", "", "  1   string msg\n  2   msg set a  b\" \"c d\n"},
        {"string msg\nmsg set \"", "", "  1   string msg\n  2   msg set\n"},
        {"string msg\nmsg add \"\"\"", "", "  1   string msg\n  2   msg add\n"},
        {"string msg\nmsg set \"abc", "", "  1   string msg\n  2   msg set \"abc\n"},
        {"string msg\nmsg set \"a // b\" // note", "", "  1   string msg\n  2   msg set a // b\n"},
        {"data data1\ndata1 set $file  C:\\temp\\in.bin ", "", "  1   data data1\n  2   data1 set $file C:\\temp\\in.bin\n"},
        {"data d\nd add $FILE \"x y.bin\"", "", "  1   data d\n  2   d add $file \"x y.bin\"\n"},
        {"data d\nd set $filex", "", "  1   data d\n  2   d set $filex\n"},
        {"integer n\ndata buffer\nn crc16ccitt buffer", "", "  1   integer n\n  2   data buffer\n  3   n crc16ccitt buffer\n"},
        {"integer n\nn equal \"5\"", "", "  1   integer n\n  2   n equal 5\n"},
        {"integer n\nn equal 5 6", "", "  1   integer n\n  2   n equal 5 6\n"},
        {"integer n\ninteger count\nn equal COUNT", "", "  1   integer n\n  2   integer count\n  3   n equal COUNT\n"},
        {"string $date\nstring x\nx set $DATE", "", "  1   string $date\n  2   string x\n  3   x set $date\n"},
        {"string a\ninteger b\na set B\nb add A\nb sub a", "",
         "  1   string a\n  2   integer b\n  3   a set b\n  4   b add a\n  5   b sub a\n"},
        {"  integer \t  x  \nx  set\t5   ", "", "  1   integer x\n  2   x set 5\n"},
        // Control bytes stay as they are (CR ends a line and a NUL byte is refused, as lines are split).
        {"string s\ns set a\x01" "b\x1f" "c"s, "", "  1   string s\n  2   s set a\x01" "b\x1f" "c\n"s},
    });
}

// Each row expects the error of the first failing line; "crc16ccitt" is accepted as a variable
// name while "set" is refused.
TEST(ScriptText, ErrorsOfTheVariableLines) {
    RunCases({
        {"integer n\nn crc16ccitt", "", "Script - Error at line 2. The parameters for the instruction were not specified."},
        {"integer n\nn less", "", "Script - Error at line 2. The parameters for the instruction were not specified."},
        {"integer n\nn function", "", "Script - Error at line 2. The parameters for the instruction were not specified."},
        {"integer n\nn PUT 5", "", "Script - Error at line 2. This instruction is not allowed: put"},
        {"integer n\nn", "", "Script - Error at line 2. No instruction was specified."},
        {"m set 1", "", "Script - Error at line 1. The variable does not exist, it has not been declared: m"},
        {"M set 1", "", "Script - Error at line 1. The variable does not exist, it has not been declared: m"},
        {"data d\n\nd set $FILE", "", "Script - Error at line 3. No file name was specified."},
        {"data d\nd add $file   ", "", "Script - Error at line 2. No file name was specified."},
        {"integer SeT", "", "Script - Error at line 1. The variable name is not allowed: set"},
        {"integer CrC16CCITT\ncrc16ccitt set 1", "", "  1   integer crc16ccitt\n  2   crc16ccitt set 1\n"},
        // Pass order: pass 3 before pass 4 before the linking pass.
        {"x set 1\ngoto nowhere", "", "Script - Error at line 2. The jump label is not present: nowhere"},
        {"integer x\nx set $file\ny set 1", "", "Script - Error at line 3. The variable does not exist, it has not been declared: y"},
        // A line beginning with "$" is never a variable line, even when such a variable exists.
        {"string $v\n$v set 1", "", "Script - Error at line 2. The selected instrument is not present."},
        {"#v set 1\n#v add 1", "", "Script - Error at line 2. The keyword is not present: set"},
    });
}

TEST(ScriptText, LinesConstantsAndJumps) {
    // The script line uses the constant 21 times, but the expected text replaces only the first 20
    // and keeps the 21st as "#c", so replacement stops after 20 constants on one line.
    std::string s21 = "string s\ns set";
    for (int i = 0; i < 21; ++i) s21 += " #c";
    std::string s21Expected = "  1   #c set y\n  1   string s\n  2   s set";
    for (int i = 0; i < 20; ++i) s21Expected += " y";
    // In these rows, a constant whose value names another constant is expanded in turn ("#a" gives
    // "x #b", then "x 2"), a quoted "#speed" stays text, a constant may stand for a whole line
    // ("#cmd" becomes "goto end"), and a second declaration of a name differing only in case
    // leaves no line of its own.
    RunCases({
        // The worked example's order; the goto of a true line adds nothing and the next line
        // keeps its own number.
        {"integer n\nlabel top\nn add 1\nn less 10\ntrue goto top\nn set 5", "",
         "  1   integer n\n  2   label top\n  3   n add 1\n  4   n less 10\n  5   true goto top\n  6   n set 5\n"},
        {"label a\nfalse goto A\ngoto a", "", "  1   label a\n  2   false goto A\n  3   goto a\n"},
        {"goto end\nlabel end", "", "  1   goto end\n  2   label end\n"},
        {"integer a\ninteger A\nlabel x y", "", "  1   integer a\n  3   label x\n"},
        {"integer value\nvalue set #SPEED", "#Speed set 10",
         "  1   #speed set 10\n  1   integer value\n  2   value set 10\n"},
        {"integer value\nvalue set \"#speed\"", "#speed set 10", "  1   #speed set 10\n  1   integer value\n  2   value set #speed\n"},
        {"string s\ns set #a", "#a set x #b\n#b set 2", "  1   #a set x #b\n  1   string s\n  2   #b set 2\n  2   s set x 2\n"},
        {"#cmd\nlabel end", "#cmd set goto end", "  1   #cmd set goto end\n  1   goto end\n  2   label end\n"},
        {"string s\n#k set  \"a  b\"\ns set #k", "", "  1   string s\n  2   #k set \"a  b\"\n  3   s set a  b\n"},
        {s21, "#c set y", s21Expected + " #c\n"},
        // A constant ends where a separator of SCPI data follows it.
        {"string x\nx set #vdiv;1\nx set #vdiv,#vdiv)\nfunction scpi write :CHAN1:SCAL #vdiv;:CHAN1:OFFS 0", "#vdiv set 0.5",
         "  1   #vdiv set 0.5\n  1   string x\n  2   x set 0.5;1\n  3   x set 0.5,0.5)\n"
         "  4   function scpi write :CHAN1:SCAL 0.5;:CHAN1:OFFS 0\n"},
        {"string x\nx set #a;b;c", "#a set A\n#a;b set B", "  1   #a set A\n  1   string x\n  2   #a;b set B\n  2   x set B;c\n"},
        {Lines(1233, "integer x"), "", "234   integer x\n"},
        {Lines(1004, "integer x"), "", "005   integer x\n"},
        {Lines(98, "integer x"), "", " 99   integer x\n"},
    });
}

TEST(ScriptText, TheTaskFieldsOfVariableLines) {
    std::shared_ptr<uScriptProgram> p;
    // The first character is a space only when the text starts with a number column, i.e. the
    // parse succeeded and p was filled.
    ASSERT_EQ(Canonical("integer count\ninteger total\ntotal set count\ntotal set \"count\"\ncount crc16ccitt total\n"
                        "count less \"5\"\ndata d\nd add $file f.bin",
                        "", &p)
                  .substr(0, 1),
              " ");
    const auto& o = p->mOrder;
    // Each declaration yields one task and each variable line two: the instruction task followed
    // by its typed task, so eight script lines give 1+1+2+2+2+2+1+2 = 13 tasks in mOrder.
    ASSERT_EQ(o.size(), 13u);
    const uScriptTask* pCount = o[0];
    const uScriptTask* pTotal = o[1];
    // total set count: a reference to count.
    EXPECT_EQ(o[2]->eTaskType, eScriptTaskType::VariableInstruction);
    EXPECT_EQ(o[2]->instruction->Name, "total");
    EXPECT_EQ(o[2]->instruction->Instruction, "set");
    EXPECT_EQ(o[2]->instruction->Parameter, "count");
    // The instruction task holds the parsed line and is expected not to execute itself (Execute
    // 0); the typed task that follows it has Execute 1.
    EXPECT_EQ(o[2]->Execute, 0);
    EXPECT_EQ(o[2]->fParsed, 1);
    EXPECT_EQ(o[2]->pParentAddress, pTotal);
    // pInstructionAddress links the instruction task to the typed task right after it, and both
    // point back to the declared variable through pParentAddress.
    EXPECT_EQ(o[2]->pInstructionAddress, o[3]);
    EXPECT_EQ(o[3]->eTaskType, eScriptTaskType::VariableSet);
    EXPECT_EQ(o[3]->Execute, 1);
    EXPECT_EQ(o[3]->pParentAddress, pTotal);
    // An unquoted parameter naming a declared variable is resolved to that variable's task, while
    // sValue still keeps the name as written.
    EXPECT_EQ(o[3]->set->pAddress, pCount);
    EXPECT_EQ(o[3]->set->sValue, "count");
    // total set "count": the text.
    EXPECT_EQ(o[5]->set->pAddress, nullptr);
    EXPECT_EQ(o[5]->set->sValue, "count");
    EXPECT_EQ(o[5]->set->fFile, 0);
    EXPECT_EQ(o[7]->eTaskType, eScriptTaskType::VariableMath);
    EXPECT_EQ(o[7]->math->eMath, 4);
    EXPECT_EQ(o[7]->math->operand.pAddress, pTotal);
    EXPECT_EQ(o[7]->pParentAddress, pCount);
    EXPECT_EQ(o[9]->eTaskType, eScriptTaskType::VariableCompare);
    EXPECT_EQ(o[9]->compare->eCompare, 3);
    EXPECT_EQ(o[9]->compare->operand.sValue, "5");
    EXPECT_EQ(o[9]->compare->operand.pAddress, nullptr);
    EXPECT_EQ(o[12]->eTaskType, eScriptTaskType::VariableAdd);
    EXPECT_EQ(o[12]->add->fFile, 1);
    EXPECT_EQ(o[12]->add->sFile, "f.bin");
    // A "$file" parameter sets fFile and moves the name into sFile, while sValue keeps the marker
    // itself.
    EXPECT_EQ(o[12]->add->sValue, "$file");
    for (const uScriptTask* pTask : o) EXPECT_EQ(pTask->fParsed, 1);
}

// These tasks are built by hand rather than parsed; rows with fParent get the variable "v" as
// parent, and their body then begins with its name.
TEST(ScriptText, BodiesOfTasksMadeByOtherLines) {
    uScriptTask variable;
    variable.eTaskType = eScriptTaskType::Variable;
    variable.variable->Name = "v";
    using E = eScriptTaskType;
    const struct {
        E eType;
        bool fParent;
        std::function<void(uScriptTask&)> fill;
        std::string sBody;
    } cases[] = {
        {E::Instrument, false,
         [](uScriptTask& t) {
             // InterfaceType 2 is expected to print as "vxi" with address and port, while the
             // unknown type 9 in the next row prints the bare keyword.
             t.instrument->InterfaceType = 2;
             t.instrument->Name = "$scope";
             t.instrument->VxiIpAddress = "127.0.0.1";
             t.instrument->VxiPort = "0";
         },
         "instrument $scope vxi 127.0.0.1 0"},
        {E::Instrument, false, [](uScriptTask& t) { t.instrument->InterfaceType = 9; }, "instrument"},
        {E::InstrumentSet, false, [](uScriptTask& t) { *t.setting = {"$scope", "timeout", "500", ""}; },
         "$scope set timeout 500"},
        {E::FunctionSave, true,
         [](uScriptTask& t) {
             // A path holding a blank is expected to come back quoted, and a save task with empty
             // fields prints only "v function save".
             t.save->sFilepath = "C:\\a b.txt";
             t.save->sParameter = "append";
         },
         "v function save \"C:\\a b.txt\" append"},
        {E::FunctionSave, true, [](uScriptTask&) {}, "v function save"},
        {E::FunctionScpi, true, [](uScriptTask& t) { *t.scpi = {1, ":MEAS:VOLT?"}; }, "v function scpi read :MEAS:VOLT?"},
        {E::FunctionScpi, true, [](uScriptTask& t) { *t.scpi = {0, "*RST"}; }, "v function scpi write *RST"},
        {E::FunctionBeep, true, [](uScriptTask& t) { t.beep->eMessageBeep = 48; }, "function beep warning"},
        {E::FunctionWait, false,
         [](uScriptTask& t) {
             t.wait->eWait = 2;
             // 7 h, 5 min and 9 s are 25200 + 300 + 9 = 25509 seconds, printed as 07:05:09.
             t.wait->iTime = 3600 * 7 + 60 * 5 + 9;
         },
         "function wait time 07:05:09"},
        {E::FunctionWait, false,
         [](uScriptTask& t) {
             t.wait->eWait = 3;
             // The added 3723 seconds are 3600 + 120 + 3, the 01:02:03 part of the printed date.
             t.wait->iDate = 951782400 + 3723; // 2000-02-29 01:02:03
         },
         "function wait date 2000-02-29 01:02:03"},
        {E::FunctionWait, false,
         [](uScriptTask& t) {
             t.wait->eWait = 4;
             // Unlike the parameters of variable lines, a message keeps its double blank.
             t.wait->sMessage = "Bitte  warten";
         },
         "function wait msg Bitte  warten"},
        {E::FunctionWait, false,
         [](uScriptTask& t) {
             t.wait->eWait = 1;
             // eWait 1 is expected to print as "abs" with its milliseconds.
             t.wait->iMilliseconds = 250;
         },
         "function wait abs 250"},
        {E::FunctionRemove, true, [](uScriptTask&) {}, "v function remove"},
        {E::FunctionReplace, true, [](uScriptTask& t) { t.replace->sParameter = "\"a\" \"b\""; },
         "v function replace \"a\" \"b\""},
        {E::FunctionView, false, [](uScriptTask&) {}, "function view"},
    };
    for (const auto& c : cases) {
        uScriptTask task;
        task.eTaskType = c.eType;
        if (c.fParent) task.pParentAddress = &variable;
        c.fill(task);
        std::string sBody;
        // Every row is expected to have a body and to match it exactly.
        EXPECT_TRUE(ScriptTaskBody(task, sBody));
        EXPECT_EQ(sBody, c.sBody);
    }
    // These types have no body of their own, so ScriptTaskBody is expected to return false for
    // each.
    for (E e : {E::None, E::Script, E::VariableInstruction, E::Function}) {
        uScriptTask task;
        task.eTaskType = e;
        std::string sBody;
        EXPECT_FALSE(ScriptTaskBody(task, sBody));
    }
}

// The Function task prints nothing, so its line number 7 goes to the beep task; a beep whose type
// is left at its default prints "ok".
TEST(ScriptText, ATaskWithoutBodyLendsItsNumberToTheNext) {
    uScriptProgram program;
    uScriptTask& function = program.mTasks.emplace_back();
    function.eTaskType = eScriptTaskType::Function;
    function.iLine = 7;
    uScriptTask& beep = program.mTasks.emplace_back();
    beep.eTaskType = eScriptTaskType::FunctionBeep;
    beep.iLine = 7;
    std::string sError;
    EXPECT_EQ(CreateScriptTaskString(&program, sError), "  7   function beep ok\n");
    // A null program yields empty text plus an error message, so callers must check sError to tell
    // it apart from an empty program.
    EXPECT_EQ(CreateScriptTaskString(nullptr, sError), "");
    EXPECT_EQ(sError, "InstrumentScript::CreateScriptTaskString: The pointer to the instance is zero.");
    uScriptProgram empty;
    sError.clear();
    // An empty program yields empty text and leaves sError empty.
    EXPECT_EQ(CreateScriptTaskString(&empty, sError), "");
    EXPECT_EQ(sError, "");
}

} // namespace
