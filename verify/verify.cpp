// SPDX-License-Identifier: GPL-3.0-or-later
#include "verify.h"

#include "crypto.h"
#include "event_line.h"
#include "info.h"
#include "io.h"

#include <cstdio>
#include <cstring>

namespace {

// The time, kind and details of a line's text.
struct Parts {
    // Both strings stay empty when the text has fewer than two tabs, so any test of the kind fails
    // on such a body.
    std::string time, kind;
    std::string_view details;
};

// Splits at the first two tabs only, and the details keep any further tabs: "a\tb\tc\td" gives
// time "a", kind "b" and details "c\td".
Parts parts(std::string_view text) {
    Parts p;
    // The second tab is looked for only after a first was found, so a missing first tab carries
    // npos straight into t2.
    const std::size_t t1 = text.find('\t'), t2 = t1 == std::string_view::npos ? t1 : text.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) return p;
    p.time.assign(text.substr(0, t1));
    p.kind.assign(text.substr(t1 + 1, t2 - t1 - 1));
    p.details = text.substr(t2 + 1);
    return p;
}

// 1 gives "1 line"; 0 and 2 give "0 lines" and "2 lines".
std::string lines_word(long long n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

}  // namespace

// The text up to the first colon is the count and everything after it must pass IsSha256Hex. A
// null text, a text without a colon, or a count below 1 is refused, and out is left untouched on
// every refusal.
bool checkpoint_parse(const char* text, Checkpoint* out) {
    const char* colon = text ? std::strchr(text, ':') : nullptr;
    if (!colon) return false;
    long long count = event_whole(std::string(text, static_cast<std::size_t>(colon - text)));
    if (count < 1 || !IsSha256Hex(colon + 1, std::strlen(colon + 1))) return false;
    out->count = count;
    out->head = colon + 1;
    return true;
}

LogCheck::LogCheck(Checkpoint checkpoint) : checkpoint_(std::move(checkpoint)) {}

void LogCheck::find(const std::string& what) {
    // Only the first problem is kept and later calls are ignored, so the report names the earliest
    // break.
    if (finding_.empty()) finding_ = what;
}

// A line whose link holds: the chain goes on from it.
void LogCheck::follows(const Line& l) {
    // Every line whose link holds ends here. It becomes the head and is counted, so count_ is the
    // chain position of the last line, that line included.
    head_ = l.value;
    if (count_ >= 0) ++count_;
    ++checked_;
    lastWhere_ = l.where;
    // The given checkpoint is compared only at the line whose position equals its count, and only
    // while no problem was found. A different chain value there means the lines up to it were
    // altered.
    if (checkpoint_.count >= 0 && count_ == checkpoint_.count && finding_.empty()) {
        if (l.value == checkpoint_.head)
            checkpointSeen_ = true;
        else
            checkpointProblem_ = l.where + " is line " + std::to_string(count_) +
                                 " of the chain, but not the line the checkpoint recorded: the log was changed up to it";
    }
    // With the position unknown, the checkpoint can be met only by its chain value.
    if (count_ < 0 && !checkpoint_.head.empty() && l.value == checkpoint_.head) checkpointSeen_ = true;
}

void LogCheck::line(const std::string& file, long long number_, std::string_view text) {
    ++lines_;
    Line l;
    // File line numbers start at 1 in each file, as check_logs counts them.
    l.where = "line " + std::to_string(number_) + " of " + file;
    std::string_view body, value;
    if (!chain_split(text, &body, &value)) {
        // Unchained lines before any chained one are counted as the older form. Once a chain has
        // begun, an unchained line is a problem, unless a broken link is already waiting, whose
        // outcome decides the finding.
        if (head_.empty() && pending_.empty()) {
            ++older_;
            return;
        }
        if (finding_.empty() && pending_.empty())
            find(l.where + " has no chain value: it was added or changed after it was written");
        return;
    }
    l.text.assign(body);
    l.value.assign(value);
    const Parts p = parts(body);

    // Two waiting lines mean the first broke and the second linked from it. Both are counted, the
    // chain goes on from the second, and removedHint_ 0 asks the next checkpoint for its count.
    // The current line then falls through to the loose following below.
    if (pending_.size() == 2) {
        // A line that does not follow, the one after it following it: the chain is followed again
        // from there to meet a checkpoint, whose count tells a changed line from removed ones.
        finding_ = pending_.front().where + " does not follow the line before it";
        if (count_ >= 0) count_ += 2;
        head_ = pending_.back().value;
        pending_.clear();
        removedHint_ = 0;
    } else if (pending_.size() == 1 && finding_.empty()) {
        // After a broken link: what the next line links to tells which break it was.
        const Line& a = pending_.front();
        // Example: with lines A, X, B where B links from A, X was inserted. If X also links from
        // B, then X and B were swapped.
        if (chain_next(head_, l.text) == l.value) {
            if (chain_next(l.value, a.text) == a.value)
                find(a.where + " and the line after it are out of order");
            else
                find(a.where + " was inserted: it is not linked to the line before it and the line after it skips it");
        } else if (chain_next(a.value, l.text) == l.value) {
            pending_.push_back(l);
            return;
        } else {
            find(a.where + " does not follow the line before it, nor does the line after it");
        }
        pending_.clear();
        return;
    }
    // Past a finding, lines are still followed loosely, so count_ stays near the true position for
    // the removal hint.
    if (!finding_.empty()) {
        // Past the first problem only a checkpoint's count is of use: how many lines are missing.
        if (removedHint_ == 0 && p.kind == "checkpoint" && count_ >= 0) {
            const long long said = event_whole(event_detail(p.details, "count"));
            // Example: count_ is 10 at a checkpoint recording 13 lines before it, so the hint is 3
            // removed lines. An equal count gives -2.
            if (said > count_) removedHint_ = said - count_;
            if (said == count_) removedHint_ = -2;  // as many as recorded: the line was changed
        }
        if (chain_next(head_, l.text) == l.value) {
            head_ = l.value;
            if (count_ >= 0) ++count_;
        }
        return;
    }

    // An audit-start while a chain is running is a restart. Its details are shown up to " chain=".
    if (p.kind == "audit-start") {
        if (!head_.empty()) {
            find(l.where + " begins the chain anew (" + std::string(p.details.substr(0, p.details.find(" chain="))) +
                 "): the lines before it are not linked to what follows, lines may have been removed");
            return;
        }
        // A start line that does not link from kChainStart waits as a broken link. head_ is set so
        // the next line can tell which break it was.
        if (chain_next(kChainStart, l.text) != l.value) {
            pending_.push_back(l);
            head_ = kChainStart;
            return;
        }
        fromStart_ = true;
        count_ = 0;
        firstTime_ = p.time;
        beganWhere_ = l.where;
        lastTime_ = p.time;
        follows(l);
        return;
    }
    if (head_.empty()) {
        // pavro begins each log with the chain's start or a checkpoint; any other first line
        // lost the lines before it.
        if (p.kind != "checkpoint") {
            find(l.where + " is the first line of the chain, but neither its start nor a checkpoint: lines before it were "
                           "removed or changed");
            return;
        }
        // The oldest line kept: its link to lines no longer there cannot be checked.
        beganWhere_ = l.where;
        firstTime_ = p.time;
        const long long said = event_whole(event_detail(p.details, "count"));
        if (said >= 0) count_ = said;
        lastTime_ = p.time;
        follows(l);
        return;
    }
    // A broken link is not judged yet; the next line decides what kind it was.
    if (chain_next(head_, l.text) != l.value) {
        pending_.push_back(l);
        return;
    }
    if (p.kind == "checkpoint") {
        const long long said = event_whole(event_detail(p.details, "count"));
        const std::string head = event_detail(p.details, "head");
        // A chained checkpoint must record the chain value of the line just before it. When the
        // position is known, its count must match it as well.
        if (head != head_ || (count_ >= 0 && said != count_)) {
            find(l.where + " is a checkpoint that records " + lines_word(said) + " before it, the log holds " +
                 (count_ >= 0 ? std::to_string(count_) : std::string("another number")) +
                 ": lines were removed or added before it");
            return;
        }
        // An unknown position is taken from the first checkpoint that passes.
        if (count_ < 0) count_ = said;
    }
    lastTime_ = p.time;
    follows(l);
}

Verdict LogCheck::finish(std::string* report, bool verbose) const {
    std::string finding = finding_;
    // Lines still waiting at the end have no next line to judge them. One means the last line was
    // changed or appended; two means the first of them was changed or lines before it were
    // removed.
    if (finding.empty() && !pending_.empty()) {
        const Line& a = pending_.front();
        finding = pending_.size() == 1 ? a.where + " does not follow the line before it: it was changed, or added at the end"
                                       : a.where + " does not follow the line before it: it was changed, or lines before it were removed";
    }
    // removedHint_ -1 means no hint was sought, and then nothing is added.
    if (!finding.empty() && removedHint_ > 0)
        finding += ": " + lines_word(removedHint_) + " before it " + (removedHint_ == 1 ? "was" : "were") + " removed";
    else if (!finding.empty() && removedHint_ == -2)
        finding += ": it was changed";
    else if (!finding.empty() && removedHint_ == 0)
        finding += ": it was changed, or lines before it were removed";
    std::string& r = *report;
    // The checks run in this order: an empty log, a log with no chained line, a finding, then the
    // given checkpoint.
    if (lines_ == 0) {
        r = "The event log is empty: there is nothing to check.\n";
        return kUnreadable;
    }
    if (head_.empty() && pending_.empty()) {
        r = "The event log holds no chained line (" + lines_word(lines_) +
            " of an older form): it cannot be checked.\n";
        return kUnreadable;
    }
    if (!finding.empty()) {
        r = "The event log was changed: " + finding + ".\n";
        // checked_ counts only the lines passed to follows, which are the lines before the first
        // problem.
        if (checked_) r += "The " + lines_word(checked_) + " before it follow one another as written.\n";
        return kChanged;
    }
    r = "The event log is intact: " + lines_word(checked_) + " checked, each follows the one before it.\n";
    if (older_)
        r += (older_ == 1 ? std::string("The first line is") : "The first " + lines_word(older_) + " are") +
             " of an older form without a chain and cannot be checked; the chain begins at " + beganWhere_ + ".\n";
    if (fromStart_)
        r += "The chain runs from its start (" + firstTime_ + ") to its last line (" + lastTime_ + ").\n";
    else
        r += "The chain is checked from " + beganWhere_ + " (" + firstTime_ +
             "); the lines before it are in older logs no longer kept.\n";
    if (checkpoint_.count >= 0) {
        // A checkpoint mismatch replaces the whole intact report rather than adding to it.
        if (!checkpointProblem_.empty()) {
            r = "The event log was changed: " + checkpointProblem_ + ".\n";
            return kChanged;
        }
        if (!checkpointSeen_) {
            // When the checkpoint's line was never reached: a chain shorter than its count was cut
            // short; otherwise the recorded line itself differs.
            r = count_ >= 0 && count_ < checkpoint_.count
                    ? "The event log was cut short: the chain holds " + lines_word(count_) +
                          ", the checkpoint given recorded " + std::to_string(checkpoint_.count) + ".\n"
                    : "The event log does not hold the checkpoint given: the line it recorded was changed or removed.\n";
            return kChanged;
        }
        r += "It holds the checkpoint given: line " + std::to_string(checkpoint_.count) +
             " of the chain is the line it recorded.\n";
    }
    if (verbose) {
        r += "Last line: " + lastWhere_ + (count_ >= 0 ? ", line " + std::to_string(count_) + " of the chain" : "") +
             ", chain value " + head_ + ".\n";
        // This is written as COUNT:HEX, which checkpoint_parse reads back, so it can be given to a
        // later check.
        if (count_ >= 0) r += "Checkpoint of this state: " + std::to_string(count_) + ":" + head_ + "\n";
    }
    return kIntact;
}

Verdict check_logs(const std::vector<std::string>& paths, const Checkpoint& checkpoint, bool verbose,
                   std::string* report) {
    LogCheck check(checkpoint);
    for (const std::string& path : paths) {
        long long number = 0;
        std::string rest;
        // The lines of all files feed one LogCheck in the order given, so the chain runs across
        // files. The first unreadable file ends the check, and what was found so far is discarded.
        if (!ReadFileLines(path.c_str(), [&](std::string_view l) { check.line(path, ++number, l); }, &rest)) {
            *report = path + " cannot be read: " + FileErrorText() + ".\n";
            return kUnreadable;
        }
        // A last line without its end was never written whole by pavro.
        if (!rest.empty()) check.line(path, ++number, rest);
    }
    return check.finish(report, verbose);
}

Verdict check_recording(const std::string& path, bool verbose, std::string* report) {
    RecordingInfo info;
    std::string why;
    // 0 means no info file, and a negative value means an unusable one with its reason in why.
    const int read = info_read(path.c_str(), &info, &why);
    if (read == 0) {
        *report = path + ": no recording info beside it, so nothing to check it against.\n";
        return kUnreadable;
    }
    if (read < 0) {
        *report = path + ": its recording info cannot be used: " + why + ".\n";
        return kUnreadable;
    }
    if (info.sha256.empty()) {
        *report = path + (info.ended ? ": its recording info holds no seal (recorded by an older pavro)"
                                     : ": the recording has not ended (still running, or cut off): it is sealed at its stop") +
                  ", so it cannot be checked.\n";
        return kUnreadable;
    }
    // One pass: the digest at the sealed length, and at each interruption's.
    Sha256 seal;
    long long size = 0;
    std::string atSealed;
    std::vector<std::string> atCut(info.interruptions.size());
    // The digest so far is stored whenever the running size equals the sealed length or an
    // interruption's length. Interruptions without a digest of their own are skipped.
    auto mark = [&] {
        if (size == info.bytes) atSealed = seal.hex();
        for (std::size_t i = 0; i < info.interruptions.size(); ++i)
            if (size == info.interruptions[i].bytes && !info.interruptions[i].sha256.empty()) atCut[i] = seal.hex();
    };
    // This is called before any byte is read, so a seal taken at 0 bytes is caught too.
    mark();
    const bool readable = ReadFileChunks(path.c_str(), [&](const char* p, std::size_t n) {
        while (n > 0) {
            // Up to the next length a seal was taken at.
            std::size_t take = n;
            // Each piece stops at the nearest seal length strictly inside it. Example: at size
            // 100, a 50-byte chunk and a sealed length of 120 give take 20. mark then stores the
            // digest of the first 120 bytes, and the loop hashes the other 30.
            if (info.bytes > size && info.bytes < size + static_cast<long long>(take))
                take = static_cast<std::size_t>(info.bytes - size);
            for (const Interruption& i : info.interruptions)
                if (i.bytes > size && i.bytes < size + static_cast<long long>(take))
                    take = static_cast<std::size_t>(i.bytes - size);
            seal.add(p, take);
            size += static_cast<long long>(take);
            p += take;
            n -= take;
            mark();
        }
    });
    if (!readable) {
        *report = path + " cannot be read: " + FileErrorText() + ".\n";
        return kUnreadable;
    }
    const std::string whole = seal.hex();
    std::string& r = *report;
    // The file is intact only when both its length and its digest match the seal.
    if (size == info.bytes && whole == info.sha256) {
        r = path + " is unchanged since it was recorded: its " + std::to_string(size) +
            " bytes are the ones pavro wrote (recorded " + info.start + " to " + info.end + ").\n";
        for (std::size_t i = 0; i < info.interruptions.size(); ++i)
            if (!info.interruptions[i].sha256.empty())
                r += "It was cut off and taken up again at " + info.interruptions[i].resumed + ".\n";
        if (verbose) r += "SHA-256 " + whole + "\n";
        return kIntact;
    }
    // A longer file whose first sealed bytes still give the seal only had bytes appended. atSealed
    // stays empty when the file never reached the sealed length.
    if (size > info.bytes && atSealed == info.sha256)
        r = path + " was changed since it was recorded: " + std::to_string(size - info.bytes) +
            " bytes were added after its end.\n";
    else if (size < info.bytes)
        r = path + " was changed since it was recorded: it is " + std::to_string(info.bytes - size) +
            " bytes shorter than pavro wrote it.\n";
    else
        r = path + " was changed since it was recorded: its bytes are not the ones pavro wrote.\n";
    // atCut stays empty for cut lengths the file never reached, so those interruptions are
    // reported as changed.
    for (std::size_t i = 0; i < info.interruptions.size(); ++i)
        if (!info.interruptions[i].sha256.empty())
            r += atCut[i] == info.interruptions[i].sha256
                     ? "What it held when it was taken up again at " + info.interruptions[i].resumed + " is unchanged.\n"
                     : "What it held when it was taken up again at " + info.interruptions[i].resumed + " was changed too.\n";
    if (verbose) r += "SHA-256 now " + whole + ", sealed " + info.sha256 + "\n";
    return kChanged;
}
