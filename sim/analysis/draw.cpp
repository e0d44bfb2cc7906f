/*
 * Turns a board description into Graphviz DOT text, and DOT text into SVG by running the dot
 * command. TopologyDot powers on a scratch machine to learn each link's starting state; when the
 * caller passes a run's machine, it reads the end state from that too. The label helpers write
 * line breaks as a backslash and an n, which only Graphviz turns into new lines. For that reason
 * Literal has to run on user text before breaks are added, and Quote goes last, around the
 * finished label.
 */
#include "analysis/draw.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "analysis/report.hpp"
#include "board/options.hpp"
#include "format/hex.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

// A DOT string: the labels' own "\n" line breaks stay, quotes are escaped.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Backslashes pass through unchanged, so text that may hold its own must have gone through
        // Literal first.
        if (c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Text from the user's file inside a label: a backslash stands for itself.
std::string Literal(const std::string& s) {
    std::string out;
    for (char c : s) {
        // A path such as a\new becomes a\\new; otherwise Graphviz would read the \n in it as a
        // line break.
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Ratio 0 means that no ratio is known, not a ratio of zero.
std::string RatioText(uint8_t ratio) { return ratio ? "ratio " + std::to_string(ratio) : "ratio unknown"; }

// "at speed, ratio 24" / "boot speed, ratio 12" / "down".
std::string LinkStateText(const LinkState& s, bool socketEnd) {
    // A link that is down has neither speed nor ratio to show, so this test comes first. The ratio
    // is added only for links that end at a socket.
    if (!s.up) return "down";
    std::string out = s.atSpeed ? "at speed" : "boot speed";
    if (socketEnd) out += ", " + RatioText(s.ratio);
    return out;
}

std::string NodeLabel(const PlatformDescription& p, int n, const Machine* after) {
    const NodeDescription& node = p.nodes[n];
    const bool socket = NodeIsSocketIndex(n);
    // Sockets and hubs share one index range with sockets from 0, so a hub's own number is its
    // distance from kHub0.
    std::string label = std::string(socket ? "socket " : "hub ") + std::to_string(socket ? n : n - kHub0);
    label += "\\nbus " + HexDigits(p.BusOf(n), 2) + ", revision " + Hex(node.revision, 2);
    if (socket) {
        label += "\\nlink id " + std::to_string(node.linkId);
        if (p.bootSocket == n) label += "\\nboot socket";
        // Everything after this return applies to hubs only.
        return label;
    }
    label += "\\nfrequency field " + std::to_string(node.frequency) + " (" + RatioText(RatioOfHubField(node.frequency)) + ")";
    if (after) {
        // The line above shows the field from the board description; this one reads it back from
        // the machine, so a field the run changed shows up as two different values.
        const uint8_t field = HubFrequencyField(p, *after, n);
        label += "\\nat the end: field " + std::to_string(field) + " (" + RatioText(RatioOfHubField(field)) + ")";
    }
    if (p.nodes[kHub0].present && p.nodes[kHub1].present) {
        label += "\\nhub-to-hub port " + std::to_string(HubToHubPort(p, n));
    }
    return label;
}

}  // namespace

const char* OutcomeColour(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Completed: return "palegreen";
        case RunOutcome::Stopped: return "lightblue";
        case RunOutcome::Halted: return "lightcoral";
        case RunOutcome::NotConverged: return "orange";
        case RunOutcome::Aborted: return "lightgrey";
    }
    // The switch has no default, so a compiler can warn about a new outcome without a colour.
    // White is also what TopologyDot uses when there is no run.
    return "white";
}

std::string TopologyDot(const PlatformDescription& p, const RunEnd* after) {
    const Machine* end = after ? after->machine : nullptr;
    // The power-on state is built in a local machine, so the caller's end-of-run machine stays
    // untouched.
    Machine powerOn;
    PowerOn(p, powerOn);
    // Literal covers the title and source before the summary is appended, because the break added
    // on the next line must keep its single backslash.
    std::string title = Literal(p.title.empty() ? p.source : p.title + " (" + p.source + ")");
    if (after && after->run) title += "\\n" + SummaryLine(*after->run, static_cast<int>(after->run->boots.size()));
    const char* fill = after && after->run ? OutcomeColour(after->run->outcome) : "white";

    std::string out = "graph topology {\n";
    out += "  graph [label=" + Quote(title) + ", labelloc=t, fontname=\"Helvetica\", fontsize=14, nodesep=0.9, ranksep=1.1];\n";
    out += "  node [shape=box, style=\"rounded,filled\", fillcolor=" + std::string(fill) +
           ", fontname=\"Helvetica\", fontsize=11];\n";
    out += "  edge [fontname=\"Helvetica\", fontsize=10];\n";
    // An absent socket is drawn too (dashed): a board with one socket, or a
    // hub that reports a socket that is not there, reads better with it.
    for (int n = 0; n < kNodeCount; ++n) {
        // A present boot socket gets a thick border; an absent one says so in its label instead.
        const bool boot = p.bootSocket == n && NodeIsSocketIndex(n);
        if (p.nodes[n].present) {
            out += "  " + std::string(kNodeNames[n]) + " [label=" + Quote(NodeLabel(p, n, end)) +
                   (boot ? ", penwidth=3" : "") + "];\n";
        } else if (NodeIsSocketIndex(n)) {
            out += "  " + std::string(kNodeNames[n]) + " [label=" +
                   Quote("socket " + std::to_string(n) + "\\nabsent" + (boot ? "\\nboot socket" : "")) +
                   ", style=\"rounded,dashed\", color=grey, fontcolor=grey];\n";
            // Graphviz ranks the first end of an edge above the second even in an undirected
            // graph, so an invisible edge is enough to place the socket.
            out += "  " + std::string(kNodeNames[n]) + " -- hub0 [style=invis];\n";  // keeps it above the hubs
        }
    }
    out += "  { rank=same; ";
    for (int n : {kSocket0, kSocket1}) out += std::string(kNodeNames[n]) + "; ";
    out += "}\n  { rank=same; ";
    for (int n : {kHub0, kHub1}) {
        // Naming a node in DOT creates it, so an absent hub must stay out of this list. Both
        // sockets were declared above, present or not.
        if (p.nodes[n].present) out += std::string(kNodeNames[n]) + "; ";
    }
    out += "}\n";
    for (const LinkDescription& link : p.links) {
        const bool socketEnd = NodeIsSocketIndex(link.ends[0].node) || NodeIsSocketIndex(link.ends[1].node);
        const bool hubToHub = !socketEnd;
        const LinkState before = CurrentLinkState(p, powerOn, link);
        std::string label = (hubToHub ? "hub to hub\\n" : "") + std::string("power-on: ") + LinkStateText(before, socketEnd);
        // Without an end machine, the edge's style shows the power-on state.
        bool upAtEnd = before.up, atSpeedAtEnd = before.atSpeed;
        if (end) {
            const LinkState last = CurrentLinkState(p, *end, link);
            label += "\\nat the end: " + LinkStateText(last, socketEnd);
            upAtEnd = last.up;
            atSpeedAtEnd = last.atSpeed;
        }
        // Graphviz puts taillabel at the first node of the edge and headlabel at the second. The
        // edge below is written from ends[0] to ends[1], so the ports must keep that order.
        std::string attrs = "label=" + Quote(label) + ", taillabel=" + Quote("port " + std::to_string(link.ends[0].port)) +
                            ", headlabel=" + Quote("port " + std::to_string(link.ends[1].port));
        // Down is dashed red and at speed is thick green; a link that is up at boot speed keeps
        // the default line.
        if (!upAtEnd) {
            attrs += ", style=dashed, color=red, fontcolor=red";
        } else if (atSpeedAtEnd) {
            attrs += ", penwidth=2.5, color=darkgreen";
        }
        // This leaves the edge out of the ranking, so it cannot pull one hub below the other.
        if (hubToHub) attrs += ", constraint=false";
        out += "  " + std::string(kNodeNames[link.ends[0].node]) + " -- " + kNodeNames[link.ends[1].node] + " [" +
               attrs + "];\n";
    }
    out += "}\n";
    return out;
}

bool DotToSvg(const std::string& dot, std::string& svg, std::string& error) {
    // mkstemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/linkinit-draw-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        error = "cannot make a temporary file for Graphviz";
        return false;
    }
    // A short write counts as failure: dot is then not run on a truncated graph.
    const bool written = write(fd, dot.data(), dot.size()) == static_cast<ssize_t>(dot.size());
    close(fd);
    svg.clear();
    // On Linux -1 does not decode as a normal exit, so a failed write or popen ends in the general
    // message below.
    int status = -1;
    if (written) {
        const std::string command = std::string("dot -Tsvg '") + path + "' 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) svg.append(buf, n);
            // pclose comes after reading to the end of output; closing earlier could cut dot off
            // while it still writes.
            status = pclose(pipe);
        }
    }
    // The file goes away on success and failure alike, but only after pclose has waited for dot,
    // which reads it by name.
    unlink(path);
    if (status == 0 && !svg.empty()) return true;
    // A shell exits with 127 when it cannot find the command, which separates a missing dot from
    // one that failed.
    error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                ? "Graphviz is not installed (the dot command; Debian package graphviz)"
                : "Graphviz's dot failed to draw the picture";
    return false;
}

}  // namespace linkinit::sim
