/*
 * Turns a catalog's plural formula into a tree and evaluates it for a number to choose the form.
 * Parsing extracts the count of forms and the expression, from which a recursive parser builds the
 * nodes; a syntax error travels up as a null pointer and ends the parse. The finished rule owns
 * its tree, so the field's text is needed only while parsing. Evaluation works in unsigned 64-bit
 * numbers, with 0 and 1 as the results of comparisons.
 */
#include "locale/pluralforms.h"

#include <QByteArray>

#include <cctype>

namespace kw::locale {

struct PluralRule::Node
{
    enum Kind
    {
        Number,
        Variable,
        Not,
        Binary,
        Choice
    } kind = Number;
    quint64 value = 0;
    QByteArray op;
    // Binary uses a and b, Not only a, and Choice takes a as the condition with b and c as its two
    // outcomes.
    std::unique_ptr<Node> a, b, c;

    quint64 eval(quint64 n) const
    {
        switch (kind) {
        case Number:
            return value;
        case Variable:
            return n;
        case Not:
            return !a->eval(n);
        case Choice:
            return a->eval(n) ? b->eval(n) : c->eval(n);
        case Binary:
            break;
        }
        const quint64 x = a->eval(n);
        // Both sides of && and || are evaluated only as C would.
        if (op == "&&")
            return x && b->eval(n);
        if (op == "||")
            return x || b->eval(n);
        const quint64 y = b->eval(n);
        if (op == "*")
            return x * y;
        // A zero divisor gives 0 here and for %, since the formula comes from a file and the
        // division would otherwise be undefined.
        if (op == "/")
            return y ? x / y : 0;
        if (op == "%")
            return y ? x % y : 0;
        if (op == "+")
            return x + y;
        if (op == "-")
            return x - y;
        if (op == "<")
            return x < y;
        if (op == "<=")
            return x <= y;
        if (op == ">")
            return x > y;
        if (op == ">=")
            return x >= y;
        if (op == "==")
            return x == y;
        return x != y; // "!="
    }
};

namespace {

using Node = PluralRule::Node;

// Recursive descent over the expression, by C's precedence. Depth is
// bounded: a catalog is outside data.
class Parser
{
public:
    explicit Parser(QByteArrayView text) : s(text) {}

    std::unique_ptr<Node> expression()
    {
        // Counts the nesting of parentheses and ?: branches. Failing returns leave depth raised,
        // which does not matter because the whole parse then fails.
        if (++depth > 64)
            return nullptr;
        auto cond = binary(0);
        if (cond && peek("?")) {
            take(1);
            auto yes = expression();
            if (!yes || !peek(":"))
                return nullptr;
            take(1);
            // Taking a whole expression here makes "n==1?0:n==2?1:2" group as n==1?0:(n==2?1:2).
            auto no = expression();
            if (!no)
                return nullptr;
            auto n = std::make_unique<Node>();
            n->kind = Node::Choice;
            n->a = std::move(cond);
            n->b = std::move(yes);
            n->c = std::move(no);
            cond = std::move(n);
        }
        --depth;
        return cond;
    }

    bool atEnd()
    {
        skip();
        return pos == s.size();
    }

private:
    // Operators by level, loosest first.
    static constexpr const char *Levels[][4] = {
        {"||"}, {"&&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/", "%"}};
    static constexpr int LevelCount = 6;

    // Reads operands of the next tighter level and folds them to the left: 7-3-2 becomes (7-3)-2 =
    // 2.
    std::unique_ptr<Node> binary(int level)
    {
        if (level == LevelCount)
            return unary();
        auto left = binary(level + 1);
        while (left) {
            const char *found = nullptr;
            // peek matches a prefix, so "<=" must be listed before "<"; otherwise "n<=1" would
            // leave "=" behind. Unused places in a row are null.
            for (const char *op : Levels[level])
                if (op && peek(op)) {
                    found = op;
                    break;
                }
            if (!found)
                break;
            take(qstrlen(found));
            auto right = binary(level + 1);
            if (!right)
                return nullptr;
            auto n = std::make_unique<Node>();
            n->kind = Node::Binary;
            n->op = found;
            n->a = std::move(left);
            n->b = std::move(right);
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<Node> unary()
    {
        skip();
        if (pos >= s.size())
            return nullptr;
        const char c = s[pos];
        if (c == '!' && !peek("!=")) {
            take(1);
            // A run of ! recurses without passing through expression, so it is counted here too.
            if (++depth > 64)
                return nullptr;
            auto inner = unary();
            --depth;
            if (!inner)
                return nullptr;
            auto n = std::make_unique<Node>();
            n->kind = Node::Not;
            n->a = std::move(inner);
            return n;
        }
        if (c == '(') {
            take(1);
            auto inner = expression();
            if (!inner || !peek(")"))
                return nullptr;
            take(1);
            return inner;
        }
        if (c == 'n') {
            take(1);
            auto n = std::make_unique<Node>();
            n->kind = Node::Variable;
            return n;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            quint64 v = 0;
            while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
                // Checked before each further digit, so the largest value accepted is 100000000 *
                // 10 + 9, far from overflow.
                if (v > 100000000)
                    return nullptr;
                v = v * 10 + quint64(s[pos] - '0');
                ++pos;
            }
            auto n = std::make_unique<Node>();
            n->value = v;
            return n;
        }
        return nullptr;
    }

    void skip()
    {
        while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos])))
            ++pos;
    }
    // Skips blanks first, so a take after a successful peek starts exactly at the operator.
    bool peek(const char *op)
    {
        skip();
        return s.sliced(pos).startsWith(QByteArrayView(op));
    }
    void take(qsizetype n) { pos += n; }

    QByteArrayView s;
    qsizetype pos = 0;
    int depth = 0;
};

} // namespace

PluralRule::PluralRule() = default;
PluralRule::~PluralRule() = default;
PluralRule::PluralRule(PluralRule &&) noexcept = default;
PluralRule &PluralRule::operator=(PluralRule &&) noexcept = default;

std::optional<PluralRule> PluralRule::parse(QByteArrayView field)
{
    // "nplurals=N; plural=EXPR;"
    const QByteArray text = field.toByteArray().simplified();
    const qsizetype np = text.indexOf("nplurals=");
    const qsizetype pl = text.indexOf("plural=", np < 0 ? 0 : np + 9);
    if (np < 0 || pl < 0)
        return std::nullopt;
    bool ok = false;
    // For "nplurals=2; plural=n != 1;" the semicolon is at 10, so one character is read from
    // position 9: "2".
    const int count = text.mid(np + 9, text.indexOf(';', np) - np - 9).trimmed().toInt(&ok);
    if (!ok || count < 1 || count > 6)
        return std::nullopt;
    QByteArray expr = text.mid(pl + 7).trimmed();
    if (expr.endsWith(';'))
        expr.chop(1);
    Parser parser(expr);
    auto root = parser.expression();
    // Text left over after a complete expression, as in "n != 1 2", fails the field.
    if (!root || !parser.atEnd())
        return std::nullopt;
    PluralRule rule;
    rule.count = count;
    rule.root = std::move(root);
    return rule;
}

int PluralRule::form(quint64 n) const
{
    if (!root)
        return n == 1 ? 0 : 1;
    const quint64 f = root->eval(n);
    // A result that names no form falls back to form 0. Comparing before the cast keeps a huge
    // value from being cut down to a valid-looking int.
    return f < quint64(count) ? int(f) : 0;
}

} // namespace kw::locale
