-- Zorvik team store, version 8: each company's newest version is decided in one place.
--
-- marketing_newest (version 6) is the one record of which version is each company's newest
-- (by changed_at, then id, as every reader orders them). newest_notes, which 在备注中查找
-- reads, is written from the same decision in the same statement trigger: for the companies
-- whose newest an INSERT changed, and for every company an UPDATE or DELETE touched (its
-- newest may be another version now, or the same version with another note), the note of
-- marketing_newest's version is read from marketing_versions. An administrator's UPDATE,
-- DELETE or TRUNCATE thus keeps the notes right as it keeps the statistics. The row trigger
-- of version 7 and its newest_note_versions go.
--
-- Under version 7 the notes followed INSERTs only. The companies whose newest version the two
-- tables name differently (after an administrator's UPDATE or DELETE) have their note read
-- again here; the others keep theirs, so nothing is filled a second time.

DROP TRIGGER marketing_versions_newest_note ON marketing_versions;
DROP FUNCTION keep_newest_note();

CREATE TEMPORARY TABLE disagreeing AS
SELECT coalesce(n.record_no, v.record_no) AS record_no
  FROM marketing_newest n FULL JOIN newest_note_versions v ON v.record_no = n.record_no
 WHERE n.version_id IS DISTINCT FROM v.version_id;

DELETE FROM newest_notes WHERE record_no IN (SELECT record_no FROM disagreeing);
INSERT INTO newest_notes (record_no, note_text, note)
SELECT n.record_no, t.note_text, CASE WHEN t.note_text IS NULL THEN m.note END
  FROM marketing_newest n
  JOIN marketing_versions m ON m.id = n.version_id
 CROSS JOIN LATERAL (SELECT note_search_text(m.note) AS note_text) t
 WHERE n.record_no IN (SELECT record_no FROM disagreeing)
 ORDER BY n.record_no;

DROP TABLE disagreeing;
DROP TABLE newest_note_versions;

-- As in version 6, with newest_notes written beside marketing_newest. Keys are taken in
-- order, so two statements that touch the same rows lock them in the same order. Two members
-- saving the same company wait for each other on its marketing_newest row, and the note is
-- written while that row is held, so the note kept is that of the version kept.
CREATE OR REPLACE FUNCTION count_marketing_versions() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER AS $$
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        TRUNCATE marketing_day_counts, marketing_newest, newest_notes;
        RETURN NULL;
    END IF;
    IF TG_OP = 'INSERT' THEN
        -- A new version is a company's newest when it is newer than the one recorded; the
        -- companies it became the newest of get its note.
        WITH changed AS (
            INSERT INTO marketing_newest AS n (record_no, version_id, changed_at, status, author)
            SELECT DISTINCT ON (record_no) record_no, id, changed_at, status, author
              FROM new_versions ORDER BY record_no, changed_at DESC, id DESC
            ON CONFLICT (record_no) DO UPDATE
                SET version_id = EXCLUDED.version_id, changed_at = EXCLUDED.changed_at,
                    status = EXCLUDED.status, author = EXCLUDED.author
                WHERE (EXCLUDED.changed_at, EXCLUDED.version_id) > (n.changed_at, n.version_id)
            RETURNING n.record_no, n.version_id
        )
        INSERT INTO newest_notes (record_no, note_text, note)
        SELECT c.record_no, t.note_text, CASE WHEN t.note_text IS NULL THEN v.note END
          FROM changed c
          JOIN new_versions v ON v.id = c.version_id
         CROSS JOIN LATERAL (SELECT note_search_text(v.note) AS note_text) t
         ORDER BY c.record_no
        ON CONFLICT (record_no) DO UPDATE
            SET note_text = EXCLUDED.note_text, note = EXCLUDED.note;
    ELSE
        -- After an UPDATE or DELETE the newest of the companies it touched are read again
        -- from their versions, and their notes with them.
        DELETE FROM marketing_newest WHERE record_no IN (SELECT record_no FROM old_versions);
        INSERT INTO marketing_newest (record_no, version_id, changed_at, status, author)
        SELECT DISTINCT ON (record_no) record_no, id, changed_at, status, author
          FROM marketing_versions
         WHERE record_no IN (SELECT record_no FROM old_versions)
         ORDER BY record_no, changed_at DESC, id DESC
        ON CONFLICT (record_no) DO NOTHING;
        DELETE FROM newest_notes WHERE record_no IN (SELECT record_no FROM old_versions);
    END IF;
    IF TG_OP = 'UPDATE' THEN
        -- A version moved to another company makes that company's newest read again too.
        DELETE FROM marketing_newest WHERE record_no IN (SELECT record_no FROM new_versions);
        INSERT INTO marketing_newest (record_no, version_id, changed_at, status, author)
        SELECT DISTINCT ON (record_no) record_no, id, changed_at, status, author
          FROM marketing_versions
         WHERE record_no IN (SELECT record_no FROM new_versions)
         ORDER BY record_no, changed_at DESC, id DESC;
        DELETE FROM newest_notes WHERE record_no IN (SELECT record_no FROM new_versions);
        INSERT INTO newest_notes (record_no, note_text, note)
        SELECT n.record_no, t.note_text, CASE WHEN t.note_text IS NULL THEN m.note END
          FROM marketing_newest n
          JOIN marketing_versions m ON m.id = n.version_id
         CROSS JOIN LATERAL (SELECT note_search_text(m.note) AS note_text) t
         WHERE n.record_no IN (SELECT record_no FROM old_versions
                               UNION SELECT record_no FROM new_versions)
         ORDER BY n.record_no
        ON CONFLICT (record_no) DO UPDATE
            SET note_text = EXCLUDED.note_text, note = EXCLUDED.note;
    END IF;
    IF TG_OP = 'DELETE' THEN
        INSERT INTO newest_notes (record_no, note_text, note)
        SELECT n.record_no, t.note_text, CASE WHEN t.note_text IS NULL THEN m.note END
          FROM marketing_newest n
          JOIN marketing_versions m ON m.id = n.version_id
         CROSS JOIN LATERAL (SELECT note_search_text(m.note) AS note_text) t
         WHERE n.record_no IN (SELECT record_no FROM old_versions)
         ORDER BY n.record_no
        ON CONFLICT (record_no) DO UPDATE
            SET note_text = EXCLUDED.note_text, note = EXCLUDED.note;
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        INSERT INTO marketing_day_counts AS c (day, author, status, versions)
        SELECT marketing_day(changed_at), author, status, count(*)
          FROM new_versions GROUP BY 1, 2, 3 ORDER BY 1, 2, 3
        ON CONFLICT (day, author, status) DO UPDATE SET versions = c.versions + EXCLUDED.versions;
    END IF;
    IF TG_OP IN ('UPDATE', 'DELETE') THEN
        -- Every old version was counted, so no count falls below zero: a count that falls
        -- to zero goes, the others are lowered.
        DELETE FROM marketing_day_counts AS c
         USING (SELECT marketing_day(changed_at) AS day, author, status, count(*) AS n
                  FROM old_versions GROUP BY 1, 2, 3) AS o
         WHERE c.day = o.day AND c.author = o.author AND c.status = o.status
           AND c.versions <= o.n;
        UPDATE marketing_day_counts AS c SET versions = c.versions - o.n
          FROM (SELECT marketing_day(changed_at) AS day, author, status, count(*) AS n
                  FROM old_versions GROUP BY 1, 2, 3) AS o
         WHERE c.day = o.day AND c.author = o.author AND c.status = o.status;
    END IF;
    RETURN NULL;
END $$;

DO $$
BEGIN
    EXECUTE format('ALTER FUNCTION count_marketing_versions() SET search_path = %I, pg_temp',
                   current_schema());
END $$;

-- Reading for the group, writing through the trigger only.
REVOKE ALL ON newest_notes FROM PUBLIC, zorvik_team;
GRANT SELECT ON newest_notes TO zorvik_team;
REVOKE ALL ON FUNCTION count_marketing_versions() FROM PUBLIC;

ANALYZE newest_notes;
