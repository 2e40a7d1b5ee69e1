-- Zorvik team store, version 7: a narrower newest_notes for 在备注中查找.
--
-- A search for a common text (a phrase in one note of eight) finds candidates on nearly every
-- page of newest_notes, and each candidate's text is checked again on its page: the search's
-- time is the reading of those pages. newest_notes therefore holds only what the search
-- reads: the record number, the note as text, and the note's bytes only when it has no text
-- (no valid GBK). Which version is each company's newest (by changed_at, then id, as every
-- reader orders them) is kept beside it in newest_note_versions, which the trigger asks
-- before it writes the note.
CREATE TABLE newest_note_versions (
    record_no  bigint PRIMARY KEY,
    version_id bigint NOT NULL,
    changed_at timestamptz NOT NULL
);

INSERT INTO newest_note_versions (record_no, version_id, changed_at)
SELECT record_no, version_id, changed_at FROM newest_notes;

CREATE TABLE newest_notes_narrow (
    record_no bigint PRIMARY KEY,
    note_text text,
    note      bytea,
    CONSTRAINT newest_notes_text_or_bytes CHECK ((note_text IS NULL) <> (note IS NULL))
);

INSERT INTO newest_notes_narrow (record_no, note_text, note)
SELECT record_no, note_text, CASE WHEN note_text IS NULL THEN note END
FROM newest_notes ORDER BY record_no;

DROP TABLE newest_notes;
ALTER TABLE newest_notes_narrow RENAME TO newest_notes;
ALTER INDEX newest_notes_narrow_pkey RENAME TO newest_notes_pkey;

CREATE INDEX newest_notes_text ON newest_notes USING gin (note_text gin_trgm_ops);
CREATE INDEX newest_notes_without_text ON newest_notes (record_no) WHERE note_text IS NULL;

-- The version decides first; a version older than the one held changes nothing. Two members
-- saving the same company wait for each other on its newest_note_versions row, so the note
-- written last is that of the newest version.
CREATE OR REPLACE FUNCTION keep_newest_note() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER AS $$
DECLARE
    v_text text;
BEGIN
    INSERT INTO newest_note_versions AS v (record_no, version_id, changed_at)
    VALUES (NEW.record_no, NEW.id, NEW.changed_at)
    ON CONFLICT (record_no) DO UPDATE
        SET version_id = EXCLUDED.version_id, changed_at = EXCLUDED.changed_at
        WHERE (EXCLUDED.changed_at, EXCLUDED.version_id) > (v.changed_at, v.version_id);
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    v_text := note_search_text(NEW.note);
    INSERT INTO newest_notes (record_no, note_text, note)
    VALUES (NEW.record_no, v_text, CASE WHEN v_text IS NULL THEN NEW.note END)
    ON CONFLICT (record_no) DO UPDATE
        SET note_text = EXCLUDED.note_text, note = EXCLUDED.note;
    RETURN NULL;
END $$;

DO $$
BEGIN
    EXECUTE format('ALTER FUNCTION keep_newest_note() SET search_path = %I, pg_temp',
                   current_schema());
END $$;

ANALYZE newest_notes;
