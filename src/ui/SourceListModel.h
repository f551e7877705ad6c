#pragma once

#include "engine/RecordingSource.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace corvella {

// A list of sources for the views, one row per source, identified by id. A new list is applied
// as the smallest set of removals, moves and insertions, so rows that stay keep their delegates
// (hover, loaded icon) across the periodic refresh. Main thread.
class SourceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content view model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        IsActiveRole,
        KindRole,
        PidRole,
        IconKeyRole,
    };

    explicit SourceListModel(QObject *parent = nullptr);

    int count() const { return int(m_sources.size()); }
    const QList<RecordingSource> &sources() const { return m_sources; }
    void setSources(const QList<RecordingSource> &sources);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The key under which an application's icon is cached: id + "|" + name; empty for the
    // other kinds, which have no icon to fetch.
    static QString iconKey(const RecordingSource &source);

signals:
    void countChanged();

private:
    QList<RecordingSource> m_sources;
};

} // namespace corvella
