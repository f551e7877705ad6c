/*
 * Serves a flat list of sources to views and turns each new list into row-level changes. An update
 * first removes rows whose ids are gone, then walks the new list from the top, moving, inserting
 * or refreshing one row at a time. Each edit of the list sits between its begin and end calls, as
 * views require.
 */
#include "ui/SourceListModel.h"

namespace corvella {

SourceListModel::SourceListModel(QObject *parent) : QAbstractListModel(parent) {}

QString SourceListModel::iconKey(const RecordingSource &source)
{
    return source.isApp() ? source.id + QLatin1Char('|') + source.name : QString();
}

int SourceListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_sources.size());
}

QVariant SourceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_sources.size())
        return {};
    const RecordingSource &source = m_sources.at(index.row());
    switch (role) {
    case IdRole:
        return source.id;
    case Qt::DisplayRole:
    case NameRole:
        return source.name;
    case IsActiveRole:
        return source.isActive;
    case KindRole:
        return source.kindName();
    case PidRole:
        return source.pid();
    case IconKeyRole:
        return iconKey(source);
    default:
        return {};
    }
}

QHash<int, QByteArray> SourceListModel::roleNames() const
{
    return {
        {IdRole, "sourceId"}, {NameRole, "name"}, {IsActiveRole, "isActive"},
        {KindRole, "kind"},   {PidRole, "pid"},   {IconKeyRole, "iconKey"},
    };
}

void SourceListModel::setSources(const QList<RecordingSource> &sources)
{
    const int oldCount = count();
    QSet<QString> wanted;
    for (const auto &source : sources)
        wanted.insert(source.id);
    // Going backwards keeps the rows still to be checked at their numbers after a removal.
    for (int row = int(m_sources.size()) - 1; row >= 0; --row) {
        if (!wanted.contains(m_sources.at(row).id)) {
            beginRemoveRows({}, row, row);
            m_sources.removeAt(row);
            endRemoveRows();
        }
    }
    // Rows above the current one already match the new list. From A, B, C to C, A, D: B is
    // removed, C moves to row 0, A stays at row 1 and D is inserted at row 2.
    for (int row = 0; row < sources.size(); ++row) {
        const RecordingSource &source = sources.at(row);
        int found = -1;
        // The search starts at the current row, so a repeated id cannot take a row that was
        // already placed.
        for (int other = row; other < m_sources.size(); ++other) {
            if (m_sources.at(other).id == source.id) {
                found = other;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, row, row);
            m_sources.insert(row, source);
            endInsertRows();
            continue;
        }
        if (found != row) {
            // The row only ever moves up, so the destination number is also its final position.
            beginMoveRows({}, found, found, {}, row);
            m_sources.move(found, row);
            endMoveRows();
        }
        // The id matches but other fields may differ; an unchanged source emits nothing.
        if (!(m_sources.at(row) == source)) {
            m_sources[row] = source;
            emit dataChanged(index(row), index(row));
        }
    }
    // Duplicated ids in the new list leave surplus rows at the end.
    if (m_sources.size() > sources.size()) {
        beginRemoveRows({}, int(sources.size()), int(m_sources.size()) - 1);
        m_sources.resize(sources.size());
        endRemoveRows();
    }
    // Compared after all the edits, so a removal balanced by an insertion does not announce a new
    // count.
    if (count() != oldCount)
        emit countChanged();
}

} // namespace corvella
