-- Zorvik team store, version 5: finding companies by their newest note (在备注中查找).
--
-- newest_notes holds each company's newest version's note (newest by changed_at, then id, as
-- every reader orders them), kept by a trigger on marketing_versions, with the note as text
-- for a trigram index (pg_trgm): a search for a text reads the few notes whose trigrams it
-- names instead of every version. The trigrams of Chinese text are indexed in a database
-- whose LC_CTYPE is a UTF-8 locale (Debian's default); under the C locale the same query
-- stays correct but reads every note. A note that is no valid GBK has no text (NULL); the
-- search looks into those notes' bytes.
CREATE EXTENSION IF NOT EXISTS pg_trgm;

CREATE FUNCTION note_search_text(p_note bytea) RETURNS text
LANGUAGE plpgsql STABLE STRICT AS $$
BEGIN
    RETURN convert_from(p_note, 'GBK');
EXCEPTION WHEN OTHERS THEN
    RETURN NULL;
END $$;

CREATE TABLE newest_notes (
    record_no  bigint PRIMARY KEY,
    version_id bigint NOT NULL,
    changed_at timestamptz NOT NULL,
    note       bytea NOT NULL,
    note_text  text
);

INSERT INTO newest_notes (record_no, version_id, changed_at, note, note_text)
SELECT DISTINCT ON (record_no) record_no, id, changed_at, note, note_search_text(note)
FROM marketing_versions ORDER BY record_no, changed_at DESC, id DESC;

CREATE INDEX newest_notes_text ON newest_notes USING gin (note_text gin_trgm_ops);
CREATE INDEX newest_notes_without_text ON newest_notes (record_no) WHERE note_text IS NULL;

CREATE FUNCTION keep_newest_note() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER AS $$
BEGIN
    INSERT INTO newest_notes AS n (record_no, version_id, changed_at, note, note_text)
    VALUES (NEW.record_no, NEW.id, NEW.changed_at, NEW.note, note_search_text(NEW.note))
    ON CONFLICT (record_no) DO UPDATE
        SET version_id = EXCLUDED.version_id, changed_at = EXCLUDED.changed_at,
            note = EXCLUDED.note, note_text = EXCLUDED.note_text
        WHERE (EXCLUDED.changed_at, EXCLUDED.version_id) > (n.changed_at, n.version_id);
    RETURN NULL;
END $$;

CREATE TRIGGER marketing_versions_newest_note AFTER INSERT ON marketing_versions
    FOR EACH ROW EXECUTE FUNCTION keep_newest_note();

DO $$
BEGIN
    EXECUTE format('ALTER FUNCTION keep_newest_note() SET search_path = %I, pg_temp',
                   current_schema());
END $$;
