-- Zorvik team store, version 4: the marketing statistics count the versions saved in a
-- range of days per author and status; this index lets the server answer from the index
-- alone, without visiting the versions' notes.
CREATE INDEX marketing_versions_by_time ON marketing_versions (changed_at) INCLUDE (author, status, record_no);
