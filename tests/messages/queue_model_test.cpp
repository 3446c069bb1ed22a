// A list model written only against the queue's change signals stays true to the queue through
// every way the queue changes, as Qt's model checker sees it.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractListModel>

#include "MessagesTestProfile.h"
#include "messages/Archive.h"
#include "messages/Queue.h"
#include "platform/Platform.h"
#include "store/ScriptedPrompts.h"
#include "xml/XmlNode.h"

namespace {

// One row per record in file order, showing its text, blocked flag and status as they were when the
// queue last announced the record; it never reads the queue's size except at a reset, so a
// change that is not announced shows as a difference.
class TQueueListModel : public QAbstractListModel {
public:
    // Reads every row before connecting, so the model starts out equal to the queue. The queue's
    // signals carry 1-based positions and the model's rows are 0-based, so each handler below
    // subtracts one.
    explicit TQueueListModel(TQueue& queue) : m_queue(queue) {
        readAll();
        // Rows are only reread at WasReset. Between the two signals the model still serves the old
        // rows, which is what Qt's reset protocol and the tester expect.
        connect(&queue, &TQueue::AboutToBeReset, this, [this] { beginResetModel(); });
        connect(&queue, &TQueue::WasReset, this, [this] {
            readAll();
            endResetModel();
        });
        // The announced span is already in row terms once one is subtracted. For example, three
        // records appended to an empty queue arrive as first=1, last=3 and become rows 0 to 2.
        connect(&queue, &TQueue::MessagesAboutToBeAppended, this,
                [this](int first, int last) { beginInsertRows({}, first - 1, last - 1); });
        // Reads each appended record only now, once the queue holds it. Inserting in ascending
        // order at p - 1 keeps the new rows contiguous.
        connect(&queue, &TQueue::MessagesAppended, this, [this](int first, int last) {
            for (int p = first; p <= last; ++p)
                m_rows.insert(m_rows.begin() + (p - 1), Shown(m_queue.Message(p)));
            endInsertRows();
        });
        // The record is still in the queue when this is announced, so the row is still present
        // when beginRemoveRows runs.
        connect(&queue, &TQueue::MessageAboutToBeRemoved, this, [this](int position, TxdataNode*) {
            beginRemoveRows({}, position - 1, position - 1);
        });
        connect(&queue, &TQueue::MessageRemoved, this, [this](int position) {
            m_rows.erase(m_rows.begin() + (position - 1));
            endRemoveRows();
        });
        // Treats the pair as neighbours. Row `first` (the record at position first + 1) moves
        // before row first - 1. For example, exchanging positions 2 and 3 moves row 2 in front of
        // row 1.
        connect(&queue, &TQueue::MessagesAboutToBeExchanged, this, [this](int first, int) {
            // The later row moves in front of the earlier one.
            beginMoveRows({}, first, first, {}, first - 1);
        });
        connect(&queue, &TQueue::MessagesExchanged, this, [this](int first, int second) {
            // Swaps the two stored strings to match the move just announced, then closes it.
            std::swap(m_rows[size_t(first - 1)], m_rows[size_t(second - 1)]);
            endMoveRows();
        });
        connect(&queue, &TQueue::MessageChanged, this, [this](int position) {
            // Rereads only the one record and signals only its index, so any change the queue
            // announces this way shows in exactly one row.
            m_rows[size_t(position - 1)] = Shown(m_queue.Message(position));
            const QModelIndex changed = index(position - 1);
            Q_EMIT dataChanged(changed, changed);
        });
    }

    // A flat list: a valid parent has no children, which the model tester checks.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // Only the display role carries data. at() throws for a row outside the stored ones,
        // instead of reading past the end.
        return m_rows.at(size_t(index.row()));
    }

    // Joins text, blocked flag and status with '|'. For example, text "a", not blocked, status
    // "ok" gives "a|0|ok". Any field change the queue fails to announce then shows as a differing
    // string.
    static QString Shown(const TxdataNode* record) {
        return record->GetValue(QStringLiteral("Tresc")) + u'|' +
               record->GetValue(QStringLiteral("NieWysylaj")) + u'|' +
               record->GetValue(QStringLiteral("Status"));
    }

    // What the model shows, row by row.
    QStringList Rows() const {
        // Goes through data(), so the comparison uses the same path the tester exercises.
        QStringList rows;
        for (int row = 0; row < rowCount(); ++row)
            rows << data(index(row), Qt::DisplayRole).toString();
        return rows;
    }

private:
    // The only place besides the constructor where the queue's count is read.
    void readAll() {
        m_rows.clear();
        for (int p = 1; p <= m_queue.Count(); ++p)
            m_rows.push_back(Shown(m_queue.Message(p)));
    }

    TQueue& m_queue;
    std::vector<QString> m_rows;
};

// Builds the expected rows straight from the queue, with the same formatting as the model.
QStringList QueueRows(const TQueue& queue) {
    QStringList rows;
    for (int p = 1; p <= queue.Count(); ++p)
        rows << TQueueListModel::Shown(queue.Message(p));
    return rows;
}

// "b" is both sent and marked for archiving, so the archive step has a record to take. The sent
// flag is written as a child value.
std::unique_ptr<TxdataNode> Record(const QString& text, bool sent, bool archive) {
    auto record = TxdataNode::Create(QStringLiteral("SMS"));
    record->SetAttribute(QStringLiteral("NieWysylaj"), QStringLiteral("0"));
    record->SetAttribute(QStringLiteral("Archiwizuj"), archive ? QStringLiteral("1") : QString());
    record->SetValue(QStringLiteral("Tresc"), text);
    record->SetValue(QStringLiteral("Wyslany"), sent ? QStringLiteral("1") : QStringLiteral("0"));
    return record;
}

TEST(QueueSignals, AModelOverThemFollowsEveryChange) {
    SetLocaleFormats({QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
    TMessagesTestProfile profile;
    auto ctx = profile.Open<TQueue, TArchive>();
    ASSERT_TRUE(ctx);
    TQueue& queue = *ctx->Queue();
    TQueueListModel model(queue);
    // Fatal mode stops the test at the first inconsistency the tester sees in the model's signals
    // or data.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TScriptedPrompts prompts;
    const TScopedPromptBoxes promptsGuard(&prompts);

    // Each step names its action and runs against the same queue. Later steps use positions left
    // by earlier ones.
    const struct {
        const char* action;
        std::function<void()> run;
    } steps[] = {
        {"an import appends",
         [&] {
             std::vector<std::unique_ptr<TxdataNode>> records;
             records.push_back(Record(QStringLiteral("a"), false, false));
             records.push_back(Record(QStringLiteral("b"), true, true));
             records.push_back(Record(QStringLiteral("c"), true, false));
             queue.Append(std::move(records));
         }},
        {"a new record is filled in",
         [&] {
             TxdataNode* record = queue.NewMessage();
             record->SetValue(QStringLiteral("Tresc"), QStringLiteral("d"));
             // Filling a field directly announces nothing, so the change reaches the model only
             // through this notification.
             queue.NotifyMessageChanged(record);
         }},
        {"blocking", [&] { queue.ToggleBlocked(queue.Message(1)); }},
        {"a copy", [&] { queue.Duplicate(queue.Message(2)); }},
        {"moving up", [&] { queue.MoveUp(queue.Message(1)); }},
        {"moving down", [&] { queue.MoveDown(queue.Message(4)); }},
        {"a run's field",
         [&] {
             TxdataNode* record = queue.Message(3);
             SetStoredField(record, QStringLiteral("Status"), QStringLiteral("wysłano"));
             // Only SaveFields announces the stored Status change, so the model's row is checked
             // against it.
             queue.SaveFields(record, {QStringLiteral("Status")});
         }},
        {"deleting", [&] { queue.Delete(queue.Message(2)); }},
        {"archiving what was sent", [&] { ArchiveSentMessages(queue, *ctx->Archive()); }},
        {"deleting the sent ones",
         [&] {
             // Sets record 1 sent without a signal. DeleteSent must announce the removal itself.
             queue.Message(1)->SetValue(QStringLiteral("Wyslany"), QStringLiteral("1"));
             queue.DeleteSent();
         }},
        {"a save and a reopening",
         [&] {
             ASSERT_TRUE(queue.Save().Ok);
             // The model keeps its reference to this same queue object, so closing and reopening
             // must reach it as signals on that object.
             ctx->Close();
             ASSERT_TRUE(ctx->Open());
         }},
        {"deleting everything", [&] { queue.DeleteAll(); }},
    };
    for (const auto& step : steps) {
        step.run();
        EXPECT_EQ(model.Rows(), QueueRows(queue)) << "after " << step.action;
    }
    // After DeleteAll the model must hold no rows.
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
